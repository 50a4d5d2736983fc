// The query of a GET request as the web server hands it over (QUERY_STRING):
// one parameter's value looked up and URL-decoded. Pure.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace hvracgi {

// The value of parameter `name`: the text behind the first "name=" that
// begins the query or follows an "&", up to the next "&" or the end, decoded
// by url_decode. None when no parameter has that name. Only a whole name
// counts: "id" is not found in "xid=5", nor in a value such as "a=id=3".
std::optional<std::string> get_query_parameter(std::string_view query, std::string_view name);

// '+' is a blank; '%' and up to two hexadecimal digits behind it are one
// byte ("%4" alone is 4), the two characters after '%' being used either way
// ('?' when they begin with no digit); any other character stays.
std::string url_decode(std::string_view value);

}  // namespace hvracgi
