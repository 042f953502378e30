// Answers typed on the terminal, or piped in by a script. When standard input
// ends before a question is answered, nobody will answer: that is said once
// on stderr, and the question counts as unanswered, never as a choice.
#pragma once

#include <cstddef>

// Reads one line without its line end. A line longer than the buffer is
// read to its end and comes back cut, with `too_long` set. False at the end
// of input, after saying there is no answer.
bool read_answer(char* buffer, size_t capacity, bool& too_long);
