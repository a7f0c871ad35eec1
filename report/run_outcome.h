// The run's outcome, noted as the run prints what it finds, and the exit
// status it gives.
#pragma once

inline constexpr int ExitSuccess = 0;
inline constexpr int ExitNotFound = 1;
inline constexpr int ExitParametersError = 2;
inline constexpr int ExitFailurePrinted = 3;

// Forgets the outcome of an earlier run; called as a run begins.
void ResetRunOutcome();

// Notes that a session was reported. Safe from any thread.
void NoteSessionReported();

// Notes that a failure was printed. Safe from any thread.
void NoteFailurePrinted();

// The exit status of a search, from what it printed: any failure is
// ExitFailurePrinted; else a query (a number or user name) that reported no
// session is ExitNotFound; else ExitSuccess.
int SearchExitStatus(bool query);
