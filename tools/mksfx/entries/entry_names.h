// Names as the stub will read them. The stub reads each entry's name from
// its local header and does not know which system made the entry (that is
// recorded in the central directory only), so the builder tells it: a name
// in a DOS or Windows code page gets its UTF-8 form in a Unicode path field
// of the local header, as Info-ZIP's tools write one; and a "\\" that such
// a system wrote as a separator becomes "/", the only separator the Linux stub
// knows.
#pragma once

#include "archive/zip_archive.h"

// For every entry whose name is not UTF-8 and not plain ASCII: a Unicode
// path field already in the central directory is copied into the local
// header; failing that, a name from an MS-DOS, OS/2 or NTFS host is taken as
// code page 437 and its UTF-8 form added to both headers. Throws
// std::runtime_error naming an entry whose extra field has no room for it.
void give_names_in_utf8(ZipArchive& archive);

// For the Linux stub: in the names of entries from MS-DOS, OS/2 and Windows
// hosts, "\\" becomes "/", in the header and in any Unicode path field made
// for the name. Run it before give_names_in_utf8.
void use_forward_slashes(ZipArchive& archive);
