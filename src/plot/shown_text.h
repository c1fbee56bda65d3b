// Text from data made fit to be shown, in a picture or on a page, as the
// program's messages show it: nothing in it can act as a control or break
// the UTF-8 of the page.
#pragma once

#include <string>
#include <string_view>

namespace vrfb::plot {

// `text` with every control byte (below 0x20, and 0x7F), every control
// character of U+0080 to U+009F and every byte that is not part of a valid
// UTF-8 character (a stray continuation byte, a cut sequence, an overlong
// form, a surrogate, beyond U+10FFFF) written as \xNN (upper-case hex, as
// io::escaped writes it); valid UTF-8 characters are kept as they are.
// Text without such bytes comes back unchanged.
std::string shownText(std::string_view text);

}  // namespace vrfb::plot
