// Comparing simulator traces of walks that work on several servers at once.
#pragma once

#include <map>
#include <string>
#include <vector>

// The lines of `trace` grouped by the server they name (the word after the
// call's name of an open, session list, query or close), each group in trace
// order. Lines that name no server are under "", sorted, since their order
// among servers worked on at once is not fixed.
std::map<std::string, std::vector<std::string>> TraceByServer(
    const std::vector<std::string>& trace);

// The lines of `trace` grouped as TraceByServer groups them, but for the
// queries, which are grouped by the server and session they name (under
// "SERVER SESSION"), each group in trace order: the order of a walk whose
// sessions of one server are worked on at once is fixed only for each
// session's queries, and for each server's open, session list and close.
std::map<std::string, std::vector<std::string>> TraceBySession(
    const std::vector<std::string>& trace);

// The lines of a trace file's text, without their line ends.
std::vector<std::string> TraceLines(const std::string& text);
