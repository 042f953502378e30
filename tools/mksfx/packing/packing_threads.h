// The data of a new archive's entries, made on several threads and handed
// over in the archive's order, so that the archive comes out the same byte
// for byte whatever the number of threads.
#pragma once

#include <cstddef>
#include <functional>
#include <vector>

#include "inputs/source_tree.h"
#include "packing/entry_data.h"

struct Packing {
  Compression compression;
  unsigned threads = 1;
};

// Calls `take` for each of `sources` in turn with its data, or with nothing
// for a file that is not made whole, which the caller streams. Meanwhile the
// threads go on with the entries after it, as long as the files read and not
// yet handed over come to at most whole_file_limit() bytes, or are one file:
// they are held twice at most, whatever the number of threads. Nor do they
// go more than a few thousand entries ahead. An entry whose
// data cannot be made throws at its turn, so that the first failure in the
// archive's order is the one reported; the threads end before anything
// leaves.
void make_in_order(const std::vector<SourceEntry>& sources, const Packing& packing,
                   const std::function<void(size_t, MadeData*)>& take);
