/*
 * Appends one extra field to an entry's header extra data, or refuses the entry by origin and name
 * once the total would pass MAX_FIELD_LENGTH.
 */
#include "extra_fields.h"

void add_extra_field(Bytes& extra, const Bytes& field, const ZipArchive& archive, const ZipEntry& e, const char* header,
                     const std::string& purpose) {
  if (extra.size() + field.size() > MAX_FIELD_LENGTH)
    refuse_entry(origin_of(archive, e), e.name,
                 std::string("no room in its ") + header + " extra field for " + purpose);
  extra.insert(extra.end(), field.begin(), field.end());
}
