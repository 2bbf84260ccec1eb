// Decoding of the "action" argument. The reasons follow the wording of the shell's other argument
// errors: what was found, and the form that was expected.

#include <array>
#include <cstddef>
#include <string>

#include "app/hotkey/hotkey_workflow.hpp"

namespace brisko {
namespace {

using json = nlohmann::json;
using ActionResult = Result<HotkeyWorkflowAction, std::string>;

// Appears in the too-short array error and in the error for a value that is neither object nor
// array.
constexpr std::string_view kEnumName = "HotkeyWorkflowAction";

// One accepted variant: the tag sent in "kind" or as the first array element, the name used in
// length errors, and how many of kFieldNames it takes, counted from the front.
struct VariantForm {
  std::string_view kind;
  std::string_view name;
  std::size_t field_count;  // "sessionId", then "shortcut"
};
// The order here sets the order of the "expected one of" list in unknown-variant errors.
constexpr std::array<VariantForm, 3> kVariants = {{
    {"startRecording", "StartRecording", 1},
    {"cancelRecording", "CancelRecording", 1},
    {"commitRecording", "CommitRecording", 2},
}};
constexpr std::array<std::string_view, 2> kFieldNames = {"sessionId", "shortcut"};

// Names a JSON value's type for error text. Scalars carry their dumped text, so a string keeps its
// JSON quotes and 5 gives integer `5`. Arrays and objects are named without their content.
std::string describe(const json& value) {
  switch (value.type()) {
    case json::value_t::null:
      return "null";
    case json::value_t::boolean:
      return "boolean `" + value.dump() + "`";
    case json::value_t::number_integer:
    case json::value_t::number_unsigned:
      return "integer `" + value.dump() + "`";
    case json::value_t::number_float:
      return "floating point `" + value.dump() + "`";
    case json::value_t::string:
      return "string " + value.dump();
    case json::value_t::array:
      return "sequence";
    case json::value_t::object:
      return "map";
    default:
      return "value";
  }
}

Failure<std::string> invalid_type(const json& value, std::string_view expected) {
  return Failure{"invalid type: " + describe(value) + ", expected " + std::string(expected)};
}

std::string missing_field(std::string_view name) {
  return "missing field `" + std::string(name) + "`";
}

// Matching is exact and case-sensitive. For "stopRecording" the error reads: unknown variant
// `stopRecording`, expected one of `startRecording`, `cancelRecording`, `commitRecording`.
Result<const VariantForm*, std::string> find_variant(const json& kind) {
  if (!kind.is_string()) return invalid_type(kind, "variant identifier");
  const auto& text = kind.get_ref<const std::string&>();
  for (const VariantForm& form : kVariants) {
    if (text == form.kind) return &form;
  }
  std::string reason = "unknown variant `" + text + "`, expected one of ";
  for (std::size_t i = 0; i < kVariants.size(); ++i) {
    reason += (i == 0 ? "`" : ", `") + std::string(kVariants[i].kind) + "`";
  }
  return Failure{std::move(reason)};
}

// Picks the alternative by kind, and any form that is neither start nor cancel builds
// CommitRecording. Single-field variants use only fields[0], and fields[1] stays empty.
ActionResult build(const VariantForm& form, const std::array<std::string, 2>& fields) {
  if (form.kind == "startRecording") return HotkeyWorkflowAction{StartRecording{fields[0]}};
  if (form.kind == "cancelRecording") return HotkeyWorkflowAction{CancelRecording{fields[0]}};
  return HotkeyWorkflowAction{CommitRecording{fields[0], fields[1]}};
}

// Object form, e.g. {"kind":"commitRecording","sessionId":"s1","shortcut":"Ctrl+Alt+K"}. Members
// are looked up by name, so their order does not matter and extra members are ignored. The first
// missing or non-string field is the one reported.
ActionResult decode_object(const json& value) {
  const auto kind = value.find("kind");
  if (kind == value.end()) return Failure{missing_field("kind")};
  auto form = find_variant(*kind);
  if (!form.ok()) return Failure{std::move(form.error())};
  std::array<std::string, 2> fields;
  for (std::size_t i = 0; i < (*form)->field_count; ++i) {
    const auto member = value.find(std::string(kFieldNames[i]));
    if (member == value.end()) return Failure{missing_field(kFieldNames[i])};
    if (!member->is_string()) return invalid_type(*member, "a string");
    fields[i] = member->get<std::string>();
  }
  return build(**form, fields);
}

// Positional form: the tag first, then the fields in kFieldNames order, e.g.
// ["cancelRecording","s1"].
ActionResult decode_array(const json& value) {
  // An empty array reports the tag as a missing "kind" field, the same as the object form.
  if (value.empty()) return Failure{missing_field("kind")};
  auto form = find_variant(value[0]);
  if (!form.ok()) return Failure{std::move(form.error())};
  const std::size_t expected = (*form)->field_count;
  const std::size_t given = value.size() - 1;
  // E.g. ["commitRecording","s1"] has given 1 and expected 2, giving "invalid length 1, expected
  // struct variant HotkeyWorkflowAction::CommitRecording with 2 elements".
  if (given < expected) {
    return Failure{"invalid length " + std::to_string(given) + ", expected struct variant " +
                   std::string(kEnumName) + "::" + std::string((*form)->name) + " with " +
                   std::to_string(expected) + (expected == 1 ? " element" : " elements")};
  }
  // E.g. ["startRecording","s1","x"] has given 2 and expected 1, giving "invalid length 2,
  // expected 1 element in sequence".
  if (given > expected) {
    return Failure{"invalid length " + std::to_string(given) + ", expected " +
                   std::to_string(expected) + (expected == 1 ? " element" : " elements") +
                   " in sequence"};
  }
  std::array<std::string, 2> fields;
  for (std::size_t i = 0; i < expected; ++i) {
    const json& element = value[i + 1];
    if (!element.is_string()) return invalid_type(element, "a string");
    fields[i] = element.get<std::string>();
  }
  return build(**form, fields);
}

}  // namespace

// Anything that is neither object nor array, such as a bare string, is reported as an invalid
// type.
Result<HotkeyWorkflowAction, std::string> decode_hotkey_workflow_action(const json& value) {
  if (value.is_object()) return decode_object(value);
  if (value.is_array()) return decode_array(value);
  return invalid_type(value, "internally tagged enum " + std::string(kEnumName));
}

// ordered_json keeps keys in insertion order (recording, sessionId, hotkey), and absent optionals
// are written as null rather than left out.
nlohmann::ordered_json to_json(const HotkeyWorkflowResponse& response) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["recording"] = response.recording;
  out["sessionId"] = response.session_id ? nlohmann::ordered_json(*response.session_id) : nullptr;
  out["hotkey"] = response.hotkey ? nlohmann::ordered_json(*response.hotkey) : nullptr;
  return out;
}

}  // namespace brisko
