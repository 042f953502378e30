# Source lists of the layers, bottom up: the platform seam's two sides, the
# codec, the archive engine and the front-ends.

set(TOVRIN_POSIX_SOURCES
  src/platform/posix/platform_posix.cc
  src/platform/posix/files_posix.cc
  src/platform/posix/folders_posix.cc
  src/platform/posix/drives_posix.cc
  src/platform/posix/message_box_posix.cc
  src/platform/posix/process_posix.cc
  src/platform/posix/console_input.cc
  src/platform/posix/shown_text.cc
  src/platform/posix/terminal_line.cc
  src/platform/posix/threads_posix.cc
)
set(TOVRIN_WIN32_SOURCES
  src/platform/win32/platform_win32.cc
  src/platform/win32/message_box_win32.cc
  src/platform/win32/process_win32.cc
  src/platform/win32/threads_win32.cc
  src/platform/win32/wide_text.cc
)
# The Deflate decoder's stream, exact tables and memory front: every build's.
set(TOVRIN_INFLATE_SOURCES
  src/codec/code_table.cc
  src/codec/inflate.cc
  src/codec/inflate_memory.cc
)
# The decoder's configurations, one of which each codec library takes (see
# src/codec/inflate_loop.h): the exact path alone, which the tests hold the
# others to; the compact fast path of the Windows stub; the wide fast path
# of the console build.
set(TOVRIN_INFLATE_EXACT_SOURCES
  src/codec/exact_loop.cc
)
set(TOVRIN_INFLATE_COMPACT_SOURCES
  src/codec/compact_loop.cc
)
set(TOVRIN_INFLATE_WIDE_SOURCES
  src/codec/fast_table.cc
  src/codec/wide_block.cc
  src/codec/wide_code_lengths.cc
  src/codec/wide_loop.cc
)
# The decoder's window, in the layout the build's Inflater has (see
# src/codec/inflate.h): the Windows stub's ring of 32 KiB, or the flat buffer
# of every other build.
set(TOVRIN_INFLATE_RING_SOURCES
  src/codec/ring_window.h
)
set(TOVRIN_INFLATE_FLAT_SOURCES
  src/codec/flat_window.h
  src/codec/flat_window.cc
)
# The LZMA decoder: every build's, the Windows stub's made for size (see
# src/codec/lzma_decode.cc).
set(TOVRIN_LZMA_SOURCES
  src/codec/lzma_decode.cc
)
# CRC-32, the Deflate decoder, the traditional ZIP decryption, and the
# processor's features that their faster paths ask for: standard headers only.
set(TOVRIN_CODEC_SOURCES
  src/codec/crc32.cc
  src/codec/crc32_clmul.cc
  src/codec/processor_features.cc
  src/codec/zip_crypto.cc
  ${TOVRIN_INFLATE_SOURCES}
)
# The ZIP records and the self-extractor's image, as the stub and mksfx both
# read them: headers alone, standard ones only.
set(TOVRIN_FORMAT_HEADERS
  src/format/dos_time.h
  src/format/elf_header.h
  src/format/entry_names.h
  src/format/little_endian.h
  src/format/sfx_header.h
  src/format/zip_records.h
)
# The archive engine, bottom up: resources, the session's shared state,
# extraction, the start-up spine. The generated resource data joins it.
set(TOVRIN_ENGINE_SOURCES
  src/resources/resource_store.cc
  src/session/escape.cc
  src/session/password.cc
  src/session/process_result.cc
  src/session/reports.cc
  src/session/stub_header.cc
  src/session/text.cc
  src/extract/archive_summary.cc
  src/extract/created_folders.cc
  src/extract/directory_check.cc
  src/extract/directory_reader.cc
  src/extract/entry_output.cc
  src/extract/entry_stream.cc
  src/extract/lzma_block.cc
  src/extract/lzma_entry.cc
  src/extract/solid_input.cc
  src/extract/spanned.cc
  src/extract/walker.cc
  src/startup/command_line.cc
  src/startup/default_folder.cc
  src/startup/dialog_setup.cc
  src/startup/image_layout.cc
  src/startup/stub_main.cc
)
# What differs between the profiles: the console build's entries on worker
# threads; the Windows stub writes its entries on one thread.
set(TOVRIN_CONSOLE_ENGINE_SOURCES
  src/extract/entry_workers.cc
)
set(TOVRIN_WINDOWS_ENGINE_SOURCES
  src/extract/entry_workers_none.cc
)
set(TOVRIN_CONSOLE_UI_SOURCES
  src/ui/console/console_abort.cc
  src/ui/console/console_dialog.cc
  src/ui/console/console_progress.cc
  src/ui/console/console_options.cc
  src/ui/console/console_password.cc
  src/ui/console/console_command.cc
  src/ui/console/command_target.cc
  src/ui/console/free_space.cc
  src/ui/console/console_license.cc
  src/ui/console/temp_folder.cc
)
