#include "sai_panel_commands.h"

#include <optional>

#include "SAIutil.h"
#include "line_protocol.h"
#include "logging.h"
#include "whole_number.h"

namespace {
// Named apart: the folder is built as one unity source.
namespace saicommand {

constexpr const char* kCommandHead = "SAIGatewayutil->perform_SAIGateway";
constexpr std::string_view kEnableDpt = "DPTSAIEnable";
constexpr std::string_view kStatusDpt = "DPTSAIStatusResponse";
constexpr std::string_view kAlarmResetDpt = "DPTSAIAlarmReset";
constexpr int kEnableType = 1267;
constexpr int kCodeChars = 8;
constexpr int kWherePinCheck = 4;
constexpr int kWhereSet = 5;

enum class Word { Pin, Set, Align, Get, StopAlarm };
constexpr struct {
    std::string_view text;
    Word word;
} kWords[] = {
    {"SENDSAIPIN", Word::Pin},
    {"SENDSAIPARTIALIZATIONSETVALUE", Word::Set},
    {"ALIGNSAIPARTIALIZATIONVALUE", Word::Align},
    {"SENDSAIPARTIALIZATIONGETVALUE", Word::Get},
    {"SENDSAISTOPALARM", Word::StopAlarm},
};

std::optional<int32_t> decimal(std::string_view text) {
    const NumberRead r = whole_number(text, NumberRule::Strtol32NotEmpty);
    if (!r) return std::nullopt;
    return static_cast<int32_t>(r.value);
}

// The fields of the PIN's group address, which keep their values between commands.
class EnableFields {
public:
    explicit EnableFields(t_saigroupaddress& group) : group_(group) {}
    // The PIN's digits do not outlive the command, whatever became of it.
    ~EnableFields() {
        for (t_saidptfield& f : group_.Fields)
            if (lineproto::starts_with_nocase(f.DptFieldName, "code_char_")) f.CurrentValue = 0;
    }
    EnableFields(const EnableFields&) = delete;
    EnableFields& operator=(const EnableFields&) = delete;

    t_saidptfield* find(std::string_view name) {
        for (t_saidptfield& f : group_.Fields)
            if (lineproto::equals_nocase(f.DptFieldName, name)) return &f;
        return nullptr;
    }
    bool set(const std::string& name, uint32_t value) {
        t_saidptfield* f = find(name);
        if (f == nullptr) {
            error("%s error: field '%s' not found in DPT '%s'", kCommandHead, name.c_str(), group_.Dpt.c_str());
            return false;
        }
        f->CurrentValue = value;
        return true;
    }
    // Each character into its code field, 0 into the fields after it up to
    // the eighth. The two commands spell their digit error apart.
    bool set_pin(std::string_view pin, bool set_spelling) {
        for (size_t i = 0; i < pin.size(); ++i) {
            const std::string name = "code_char_" + std::to_string(i + 1);
            t_saidptfield* f = find(name);
            if (f == nullptr) {
                error("%s error: field '%s' not found in DPT '%s'", kCommandHead, name.c_str(), group_.Dpt.c_str());
                return false;
            }
            if (pin[i] < '0' || pin[i] > '9') {
                if (set_spelling) error("%s error: PIN caracter at index %d is not numeric", kCommandHead, static_cast<int>(i));
                else error("%s error: PIN character at index %d is not numeric", kCommandHead, static_cast<int>(i));
                return false;
            }
            f->CurrentValue = static_cast<uint32_t>(pin[i] - '0');
        }
        for (int i = static_cast<int>(pin.size()) + 1; i <= kCodeChars; ++i)
            if (!set("code_char_" + std::to_string(i), 0)) return false;
        return true;
    }
    std::string payload() const {
        return sai_concat_encode_fields_payload(kEnableType, group_.Fields, group_.FieldCount);
    }
    const std::string& dpt() const { return group_.Dpt; }

private:
    t_saigroupaddress& group_;
};

class Command {
public:
    Command(const SaiCommandContext& c, const SaiRequestHeader& h) : c_(c), h_(h), lines_(h.rest) {}

    void pin_check() {
        t_saigroupaddress* group = group_of(kEnableDpt);
        const std::optional<std::string> address = address_of(kEnableDpt);
        if (group == nullptr || !address) {
            answer("SAIG-2204");
            warning("%s: not a local well formed request, request tag endofrequest not detected", kCommandHead);
            return;
        }
        if (!closing_line()) return;
        console_line();
        EnableFields fields(*group);
        for (const t_saipartialization& p : c_.plant.partializations)
            if (!fields.set("zone_" + std::to_string(p.Partialization_Number), 0)) return answer("SAIG-2213");
        if (!fields.set_pin(h_.pin, false) ||
            !fields.set("where", kWherePinCheck))
            return answer("SAIG-2213");
        send(sai_pipe_line({"SETVALUE", *address, kEnableDpt, fields.payload()}));
    }

    // An alignment answers none of its malformed requests.
    void set_or_align(bool align) {
        t_saigroupaddress* group = nullptr;
        std::optional<std::string> address;
        if (!align) {
            group = group_of(kEnableDpt);
            address = address_of(kEnableDpt);
            if (group == nullptr || !address) {
                answer("SAIG-2211");
                warning("%s: destination address for DPT '%s' not found", kCommandHead, h_.word.c_str());
                return;
            }
        }
        const std::optional<std::string_view> id_text = tagged("PartializationID: ");
        if (!id_text) {
            if (!align) answer("SAIG-2222");
            warning("%s: not a local well formed request, request tag: '%s' not parsed as 'PartializationID'", kCommandHead,
                    std::string(offending_).c_str());
            return;
        }
        const std::optional<std::string_view> value_text = tagged("NewValue: ");
        if (!value_text) {
            if (!align) answer("SAIG-2204");
            warning("%s: not a local well formed request, request tag: '%s' not parsed as 'Status'", kCommandHead,
                    std::string(offending_).c_str());
            return;
        }
        if (!closing_line(!align)) return;
        verbose_info("[hvrad] New request on local SAIGateway socket <%d>: Request: '%s', Section: '%s', Pin: "
                     "'NOTPRINTED', PartializationID: '%s', NewValue: '%s'",
                     c_.descriptor, h_.word.c_str(), h_.section.c_str(), std::string(*id_text).c_str(),
                     std::string(*value_text).c_str());
        if (align) c_.window.aligned(c_.now);
        else c_.window.set(c_.now);
        const std::optional<int32_t> id = decimal(*id_text);
        const std::optional<int32_t> value = id ? decimal(*value_text) : std::nullopt;
        if (!id || !value) {
            if (!align) answer("SAIG-2204");
            if (!id)
                warning("%s: not a local well formed request, request tag PartializationID value '%s' not numeric",
                        kCommandHead, std::string(*id_text).c_str());
            else
                warning("%s: not a local well formed request, request tag Status value '%s' not numeric", kCommandHead,
                        std::string(*value_text).c_str());
            return;
        }
        if (!align && c_.plant.partializations.empty()) {
            info("No partialization with ID '%d' found", *id);
            warning("No partialization with ID '%d' found", *id);
            return answer("SAIG-2222");
        }
        t_saipartialization* target = nullptr;
        for (t_saipartialization& p : c_.plant.partializations)
            if (p.IsValid && p.Partialization_Id == *id) {
                target = &p;
                break;
            }
        if (target != nullptr) sai_apply_partialization_state(*target, *value, c_.effects.report_state);
        if (align) {
            if (target == nullptr) {
                warning("No partialization with ID '%d' found", *id);
                return answer("SAIG-2222");
            }
            debug("%s datagram successfully posted onto speaker of the selected communication section", kCommandHead);
            return answer("SAIG-0000");
        }
        EnableFields fields(*group);
        for (const t_saipartialization& p : c_.plant.partializations) {
            if (!p.IsValid) continue;
            const std::string name = "zone_" + std::to_string(p.Partialization_Number);
            t_saidptfield* f = fields.find(name);
            if (f == nullptr) {
                error("%s error: field '%s' for partitalization %d not found in DPT '%s'", kCommandHead, name.c_str(),
                      p.Partialization_Number, fields.dpt().c_str());
                return answer("SAIG-2213");
            }
            f->CurrentValue = p.Partialization_Status_Value == kSaiPartializationActive ||
                                      p.Partialization_Status_Value == kSaiPartializationAlarm
                                  ? 1
                                  : 0;
        }
        if (!fields.set_pin(h_.pin, true) ||
            !fields.set("where", kWhereSet) || !fields.set("enable", 1))
            return answer("SAIG-2213");
        send(sai_pipe_line({"SETVALUE", *address, kEnableDpt, fields.payload()}));
    }

    void read() {
        if (!closing_line()) return;
        console_line();
        const std::optional<std::string> address = address_of(kStatusDpt);
        if (!address) {
            warning("%s: groupaddress for dpt '%s' not found", kCommandHead, kStatusDpt.data());
            return answer("SAIG-2211");
        }
        send(sai_pipe_line({"GETVALUE", *address}));
    }

    void stop_alarm() {
        if (!closing_line()) return;
        console_line();
        const std::optional<std::string> address = address_of(kAlarmResetDpt);
        if (!address) {
            warning("%s: groupaddress for dpt '%s' not found", kCommandHead, kAlarmResetDpt.data());
            return answer("SAIG-2211");
        }
        // Only a stop that reached the speaker silences the panel: the cache
        // leaves "alarm" then, and not while the panel still rings.
        if (send(sai_pipe_line({"SETVALUE", *address, kAlarmResetDpt, "01"})) != SaiSpeakerWrite::Written) return;
        for (t_saipartialization& p : c_.plant.partializations)
            if (p.IsValid && p.Partialization_Status_Value == kSaiPartializationAlarm)
                sai_apply_partialization_state(p, kSaiPartializationActive, c_.effects.report_state);
    }

private:
    void answer(std::string_view code) { c_.effects.answer(code); }

    void console_line() {
        verbose_info("[hvrad] New request on local SAIGateway socket <%d>: Request: '%s', Section: '%s', Pin: "
                     "'NOTPRINTED'",
                     c_.descriptor, h_.word.c_str(), h_.section.c_str());
    }

    // The next line's value after `tag` (any case); none when the line is
    // missing or is another line.
    std::optional<std::string_view> tagged(std::string_view tag) {
        const std::optional<std::string_view> line = lines_.next();
        offending_ = line.value_or("");
        if (!line || !lineproto::starts_with_nocase(*line, tag)) return std::nullopt;
        return line->substr(tag.size());
    }

    bool closing_line(bool answers = true) {
        const std::optional<std::string_view> line = lines_.next();
        if (line && line->empty()) return true;
        if (answers) answer("SAIG-2204");
        warning("%s: not a local well formed request, request tag: '%s' not parsed as '\\n'", kCommandHead,
                std::string(line.value_or("")).c_str());
        return false;
    }

    t_saigroupaddress* group_of(std::string_view dpt) {
        for (t_saigroupaddress& g : c_.plant.groupaddresses)
            if (lineproto::equals_nocase(g.Dpt, dpt)) return &g;
        return nullptr;
    }
    std::optional<std::string> address_of(std::string_view dpt) const {
        return retrieve_groupaddressfordpt(c_.plant.groupaddresses, static_cast<int>(c_.plant.groupaddresses.size()),
                                           std::string(dpt).c_str());
    }

    SaiSpeakerWrite send(const std::string& line) {
        const SaiSpeakerWrite result = c_.effects.send(h_.section, line);
        switch (result) {
            case SaiSpeakerWrite::NoSection:
                warning("No communication section named '%s' found", h_.section.c_str());
                answer("SAIG-2210");
                break;
            case SaiSpeakerWrite::Failed:
                error("%s error: write failed with error", kCommandHead);
                answer("SAIG-2209");
                break;
            case SaiSpeakerWrite::Written:
                debug("%s datagram successfully posted onto speaker of the selected communication section", kCommandHead);
                answer("SAIG-0000");
                break;
        }
        return result;
    }

    const SaiCommandContext& c_;
    const SaiRequestHeader& h_;
    lineproto::LineCursor lines_;
    std::string_view offending_;
};

}  // namespace saicommand
}  // namespace

bool sai_panel_command(const SaiCommandContext& context, const SaiRequestHeader& header) {
    using namespace saicommand;
    for (const auto& w : kWords) {
        if (!lineproto::equals_nocase(header.word, w.text)) continue;
        Command command(context, header);
        switch (w.word) {
            case Word::Pin: command.pin_check(); break;
            case Word::Set: command.set_or_align(false); break;
            case Word::Align: command.set_or_align(true); break;
            case Word::Get: command.read(); break;
            case Word::StopAlarm: command.stop_alarm(); break;
        }
        return true;
    }
    return false;
}
