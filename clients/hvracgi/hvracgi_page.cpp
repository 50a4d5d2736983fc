#include "hvracgi_page.h"

#include <array>

#include "logging.h"

namespace hvracgi {

namespace {

struct CodeBlock {
    int32_t last;  // the block's highest code
    const char* prefix;
};

constexpr std::array<CodeBlock, 15> kBlocks{{
    {100, "FSMC-"},
    {200, "EIBG-"},
    {300, "ECHG-"},
    {400, "DBMG-"},
    {500, "HVCGI-"},
    {600, "HVCM-"},
    {700, "MARG-"},
    {800, "SQLS-"},
    {900, "SMST-"},
    {1000, "VIVG-"},
    {1100, "LINT-"},
    {1200, "ECHP-"},
    {1300, "TECN-"},
    {1400, "BENT-"},
    {1500, "IBSG-"},
}};

std::string_view entity(char c) {
    switch (c) {
        case '&': return "&amp;";
        case '<': return "&lt;";
        case '>': return "&gt;";
        case '"': return "&quot;";
        case '\'': return "&#39;";
        default: return {};
    }
}

}  // namespace

std::string cgi_result_text(int32_t code) {
    if (code <= 0) return result_code_text("HVCGI-", 4, code);
    const int digits = code > 900 ? 4 : 3;
    for (const CodeBlock& block : kBlocks)
        if (code <= block.last) return result_code_text(block.prefix, digits, code);
    return result_code_text("TUTG-", 4, code);
}

std::string make_page(std::initializer_list<PagePiece> body) {
    size_t fixed = kPageHead.size();
    for (const PagePiece& piece : body)
        if (!piece.echoed) fixed += piece.text.size();
    size_t room = kPageMax > fixed ? kPageMax - fixed : 0;

    std::string page(kPageHead);
    for (const PagePiece& piece : body) {
        if (!piece.echoed) {
            page += piece.text;
            continue;
        }
        for (const char c : piece.text) {
            const std::string_view escaped = entity(c);
            const std::string_view out = escaped.empty() ? std::string_view(&c, 1) : escaped;
            if (out.size() > room) {
                room = 0;  // the later values are cut too, rather than a later one filling the gap
                break;
            }
            page += out;
            room -= out.size();
        }
    }
    return page;
}

std::string code_page(std::string_view code_text) {
    return make_page({{"<h3>"}, {code_text}, {"</h3>\n</body></html>\n"}});
}

std::string run_page(std::string_view function, std::string_view id, std::string_view action,
                     std::string_view payload, std::string_view result) {
    return make_page({{"<h3>Call: "},
                      {function, true},
                      {","},
                      {id, true},
                      {","},
                      {action, true},
                      {","},
                      {payload, true},
                      {". Result: "},
                      {result},
                      {"</h3>\n</body></html>\n"}});
}

std::string status_page(std::string_view function, std::string_view id, std::string_view result,
                        std::string_view value) {
    return make_page({{"<h3>Call: "},
                      {function, true},
                      {","},
                      {id, true},
                      {". Result: "},
                      {result},
                      {". Value: "},
                      {value, true},
                      {"</h3>\n</body></html>\n"}});
}

}  // namespace hvracgi
