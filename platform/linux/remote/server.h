// Other Linux servers: one round trip per open, through the transport
// (transport.h), fetches a snapshot of the server's sessions, which every
// later call answers from.
#pragma once

#include "platform/linux/remote/decoder.h"
#include "platform/posix/child.h"

#include <string>

// Runs the snapshot script on `target` through the transport, within the
// deadline, and decodes the answer. False when the transport refuses the
// name or gives no answer (ssh cannot be run or exits non-zero, the deadline
// passes), or the answer does not decode or finds no room (in
// ChildOutputsTotal, or in memory at all); with QUARROW_DEBUG=1, standard
// error says which (the transport's own messages too). The snapshot's room
// goes to *held, when given, to be kept as long as the snapshot is.
bool FetchSnapshot(const std::string& target, unsigned port, RemoteSnapshot* snapshot,
                   OutputShare* held = nullptr);
