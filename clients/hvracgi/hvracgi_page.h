// The CGI's answer: its own result-code table and the page that repeats the
// call. Pure.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

namespace hvracgi {

// The CGI's table, older than the suite's: 1-100 FSMC, 401-500 its own
// HVCGI, every code above 1500 TUTG, zero and below "HVCGI-%04d".
std::string cgi_result_text(int32_t code);

// A page is at most this long (head and body).
inline constexpr size_t kPageMax = 1023;

inline constexpr std::string_view kPageHead =
    "Content-type: text/html\n\n<html>\n<head>\n<title>Brenlow CGI elaboration</title>\n</head>\n<body>\n";

// A piece of the body: written as it stands (the page's own texts and the
// result text, which always stay whole), or a value from the request or the
// client, which is HTML-escaped.
struct PagePiece {
    std::string_view text;
    bool echoed = false;
};

// The head and the pieces. Echoed values are escaped (a query must not put
// markup into the page) and, when the page would pass kPageMax, cut at a
// whole character or entity so that the closing tags always stay.
std::string make_page(std::initializer_list<PagePiece> body);

// "<h3>CODE</h3>" pages (no query, unknown function, no child, no output).
std::string code_page(std::string_view code_text);
// "Call: function,id,action,payload. Result: ..."
std::string run_page(std::string_view function, std::string_view id, std::string_view action,
                     std::string_view payload, std::string_view result);
// "Call: function,id. Result: .... Value: ..."
std::string status_page(std::string_view function, std::string_view id, std::string_view result,
                        std::string_view value);

}  // namespace hvracgi
