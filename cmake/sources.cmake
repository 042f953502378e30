# Source lists of the portable code and of the two platform seams.

# The portable program but for the parts built on the generated resources;
# the resource generator links this too.
set(TOVRIN_ENGINE_SOURCES
  src/codec/crc32.cc
  src/codec/code_table.cc
  src/codec/inflate.cc
  src/codec/zip_crypto.cc
  src/extract/byte_source.cc
  src/extract/entry_output.cc
  src/extract/output_sink.cc
  src/extract/spanned.cc
  src/extract/walker.cc
  src/resources/memory_decode.cc
  src/resources/messages.cc
  src/startup/command_line.cc
  src/startup/escape.cc
  src/startup/image_layout.cc
  src/startup/reports.cc
  src/startup/sfx_header.cc
  src/ui/default_folder.cc
)
# What reads the generated resources.
set(TOVRIN_CORE_SOURCES
  src/resources/resource_store.cc
  src/startup/stub_main.cc
)
set(TOVRIN_POSIX_SOURCES
  src/platform/posix/platform_posix.cc
  src/platform/posix/drives_posix.cc
  src/platform/posix/message_box_posix.cc
  src/platform/posix/process_posix.cc
)
set(TOVRIN_WIN32_SOURCES
  src/platform/win32/platform_win32.cc
  src/platform/win32/message_box_win32.cc
  src/platform/win32/process_win32.cc
)
set(TOVRIN_CONSOLE_UI_SOURCES
  src/ui/console/console_abort.cc
  src/ui/console/console_dialog.cc
  src/ui/console/console_password.cc
)
