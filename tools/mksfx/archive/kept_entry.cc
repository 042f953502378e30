/*
 * Packs an entry's five variable parts into one heap block beside their lengths and unpacks them
 * again. keep and keep_changes copy a ZipEntry's numbers and bytes in, and open copies them back
 * out in the same order: name, central extra, local extra, comment, source.
 */
#include "archive/kept_entry.h"

#include <cstring>
#include <stdexcept>

KeptEntry keep(const ZipEntry& e) {
  KeptEntry k;
  keep_changes(k, e);
  return k;
}

void keep_changes(KeptEntry& k, const ZipEntry& e) {
  static_cast<EntryNumbers&>(k) = e;
  const void* parts[5] = {e.name.data(), e.central_extra.data(), e.local_extra.data(), e.comment.data(),
                          e.source.data()};
  const size_t sizes[5] = {e.name.size(), e.central_extra.size(), e.local_extra.size(), e.comment.size(),
                           e.source.size()};
  size_t total = 0;
  for (size_t size : sizes) {
    // Every length is checked before anything is allocated, so a throw leaves k's bytes and
    // lengths as they were, though its numbers already hold e's.
    if (size > UINT16_MAX) throw std::length_error("an entry's name, extra field, comment or path past 65,535 bytes");
    total += size;
  }
  // An entry whose five parts are all empty keeps no block at all.
  k.bytes = total > 0 ? std::make_unique_for_overwrite<uint8_t[]>(total) : nullptr;
  uint8_t* at = k.bytes.get();
  for (size_t i = 0; i < 5; ++i) {
    if (sizes[i] > 0) memcpy(at, parts[i], sizes[i]);
    at += sizes[i];
    k.lengths[i] = static_cast<uint16_t>(sizes[i]);
  }
}

namespace {

template <class Container>
void take(Container& to, const uint8_t*& at, uint16_t length) {
  to.assign(at, at + length);
  at += length;
}

}  // namespace

ZipEntry open(const KeptEntry& k) {
  ZipEntry e;
  static_cast<EntryNumbers&>(e) = k;
  const uint8_t* at = k.bytes.get();
  take(e.name, at, k.lengths[0]);
  take(e.central_extra, at, k.lengths[1]);
  take(e.local_extra, at, k.lengths[2]);
  take(e.comment, at, k.lengths[3]);
  take(e.source, at, k.lengths[4]);
  return e;
}
