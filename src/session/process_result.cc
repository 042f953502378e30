/*
 * Maps escape kinds to results: cancel declines, any other escape fails.
 */
#include "session/process_result.h"

#include "session/escape.h"

ProcessResult result_of_escape(int escape) {
  if (escape == 0) return RESULT_DONE;
  return escape == ESCAPE_CANCEL ? RESULT_DECLINED : RESULT_FAILED;
}
