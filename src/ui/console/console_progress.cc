// The console's progress: on a terminal one line, redrawn in place, with the
// entry being written and the share of the archive's bytes written so far,
// fitted to the terminal's width; with --verbose a line per entry instead.
#include <cstdio>

#include "extract/entry_stream.h"
#include "platform/posix/shown_text.h"
#include "platform/posix/terminal_line.h"
#include "resources/literals.h"
#include "resources/messages.h"
#include "session/front_end.h"
#include "session/run_context.h"
#include "session/text.h"
#include "ui/console/console_front_end.h"
#include "ui/console/console_texts.h"

namespace {

constexpr size_t TEXT_CAPACITY = 292;
// Room for the text with every byte shown as \xNN.
constexpr size_t STATUS_CAPACITY = 4 * TEXT_CAPACITY;
// "  100%"
constexpr int PERCENT_COLUMNS = 6;

struct Progress {
  char status[STATUS_CAPACITY];
  int percent;
};
Progress progress;

// The last column stays free: a terminal that wraps there would move the
// line down and leave a copy behind at each redraw.
void draw_progress() {
  const int columns = terminal_columns() - 1 - PERCENT_COLUMNS;
  char line[STATUS_CAPACITY + PERCENT_COLUMNS + 1];
  if (!shorten_middle(line, STATUS_CAPACITY, progress.status, columns > 0 ? static_cast<size_t>(columns) : 0)) return;
  char percent[PERCENT_COLUMNS + 2];
  format_text(percent, sizeof percent, "  %d%%", progress.percent);
  if (!append_text(line, percent)) return;
  terminal_line_draw(line, static_cast<int>(text_columns(line)));
}

}  // namespace

void begin_progress() { progress = Progress{}; }

void end_progress(bool complete) {
  if (complete && progress.status[0] && progress.percent != 100) {
    progress.percent = 100;
    draw_progress();
  }
  terminal_line_end();
}

// The line names the entry by its whole path in the archive. Only a
// terminal gets a line redrawn in place; a log or a pipe would get a line
// for every file, which only --verbose asks for.
void show_status(RunContext& ctx, const char*) {
  if (ctx.config.quiet || (!ctx.config.verbose && (ctx.config.no_progress || terminal_columns() == 0))) return;
  char text[TEXT_CAPACITY];
  const char* name = ctx.entry.display + ctx.entry.start;
  if (ctx.config.run_mode == RUN_TEST) {
    format_text(text, sizeof text, TESTING_FORMAT, name);
  } else {
    format_message(text, sizeof text, ctx.messages, MSG_UNZIPPING, name);
  }
  if (!copy_shown(progress.status, sizeof progress.status, text)) return;
  if (ctx.config.verbose) {
    // One write for the line: standard error takes each call at once.
    fprintf(stderr, "%s\n", progress.status);
    return;
  }
  // Counted at each entry too, so that an archive of small files moves.
  progress.percent = meter_percentage(ctx);
  draw_progress();
}

void update_meter(RunContext& ctx, uint16_t percent) {
  if (ctx.config.quiet || ctx.config.verbose || ctx.config.no_progress || percent == progress.percent ||
      !progress.status[0] || terminal_columns() == 0)
    return;
  progress.percent = percent;
  draw_progress();
}
