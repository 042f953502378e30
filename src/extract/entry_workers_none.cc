// The Windows stub's runs keep to one thread: nothing is ever handed over.
#include "extract/entry_workers.h"
#include "session/reports.h"

bool keep_report(RunContext&, const char*) { return false; }

void start_entry_workers(RunContext&) {}
bool claim_worker(RunContext&, bool) { return false; }
void hand_over_entry(RunContext&) {}
void settle_entries(RunContext&) {}
void end_entry_workers(RunContext&) {}
