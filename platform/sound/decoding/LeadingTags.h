#pragma once

#include <cstdint>

namespace platform::sound {

class FileBytes;

// Where the content of a sound file begins: past the ID3v2 tags at its start, each skipped by
// the size it states (never read), so a tag that claims more than the file puts the content
// past its end.
std::uint64_t contentStart(FileBytes& file);

} // namespace platform::sound
