// This computer as the login rules ask of it (logins.h): its terminal
// devices, its processes in /proc and its clock.
#pragma once

#include "platform/linux/local/proc.h"
#include "platform/linux/logins.h"

#include <memory>
#include <unordered_map>

// This computer, at the time of the call. The device of a line of a form
// that the kernel's numbering does not cover is looked up once however
// often it is asked about; a terminal's last access is looked up each time
// it is asked for; the leaders are found by FindTerminalLeaders over /proc.
// `known` holds the stats of processes that the same read has read already
// (LivenessCheck::stats), which the leader search takes as read.
LoginComputer ThisComputer(
    std::shared_ptr<const std::unordered_map<pid_t, ProcessStat>> known = nullptr);
