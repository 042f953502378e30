// How the program ends, and the exit code each ending gives: the one place
// that says which. The console's --help, the README and the man page list
// them; a command run after a complete unpack gives its own code instead.
#pragma once

enum ProcessResult {
  RESULT_DONE = 0,  // done, or nothing to do
  // "No" to the licence or the start-up question, or cancel at an overwrite
  // question.
  RESULT_DECLINED = 1,
  // An error or an abort, a question nobody answered, a start that could
  // not go on.
  RESULT_FAILED = 2,
};

// The result of a session that an escape of this kind ended (session/escape.h;
// 0 for a session no escape ended).
ProcessResult result_of_escape(int escape);
