// Member names as the report shows them. Archives from Japanese systems store
// names in CP932 (Shift_JIS); the report is UTF-8 text.
#pragma once

#include <string>
#include <string_view>

namespace tessel::arc {

// ASCII and valid UTF-8 stay as they are; other names are read as CP932;
// bytes neither reading explains become '?'. Control
// characters become '?' so a name cannot break the report's lines.
std::string NameText(std::string_view raw);

}  // namespace tessel::arc
