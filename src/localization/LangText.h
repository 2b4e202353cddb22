#pragma once
#include <any>
#include <optional>
#include <string>
#include <vector>

namespace qel {

// An ordered list of loosely typed values, as the launcher hands them between
// subsystems (text arguments, view parameters).
using AnyList = std::vector<std::any>;

// The text form of a value: a string as itself, a whole number in plain decimal
// digits, a real number in its shortest round-trip form, a bool as "True"/"False".
// Nothing for an empty value or a type without a text form.
std::optional<std::string> AnyToText(const std::any& value);

// Replaces "$1", "$2", ... in order by the arguments' text forms; each step works
// on the result of the previous one. A placeholder without an argument stays as
// written. `badArg` receives the 1-based index of the first argument that has no
// text form (its placeholder then stays too), 0 when all had one.
std::string FillPlaceholders(std::string text, const AnyList& args, int* badArg = nullptr);

}  // namespace qel
