/*
 * Picks the path a refusal names for an entry.
 */
#include "archive/zip_archive.h"

const std::string& origin_of(const ZipArchive& archive, const ZipEntry& e) {
  return e.source.empty() ? archive.path : e.source;
}
