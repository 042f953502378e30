// Answers typed on the terminal, or piped in by a script. When standard input
// ends before a question is answered, nobody will answer: that is said once
// on stderr, with the options that answer the questions beforehand, and the
// question counts as unanswered, never as a choice. Ctrl-C at a question is
// unanswered too: the program stops.
#pragma once

#include <cstddef>

// Shows `prompt` and reads one line without its line end. A line longer
// than the buffer is read to its end and comes back cut, with `too_long`
// set. False at the end of input or at an interrupt, after saying so.
bool read_answer(const char* prompt, char* buffer, size_t capacity, bool& too_long);
// Says that an interrupt ended a question, as read_answer does.
void report_interrupted();
