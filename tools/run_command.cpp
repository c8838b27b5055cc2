// velmora list, velmora run OPERATION INPUT OUTPUT [--param value ...]
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "chain.h"
#include "commands.h"
#include "image_decode.h"
#include "library.h"
#include "operations.h"
#include "ordinals.h"
#include "pixel_cap.h"
#include "platform.h"
#include "run_steps.h"

namespace velmora::tool {
namespace {

// The names double as the placeholders in help output and as the type words in error messages, so
// a change here alters both.
const char *TypeName(ParamType type) {
    switch (type) {
        case ParamType::Int: return "int";
        case ParamType::UInt: return "uint";
        case ParamType::Double: return "double";
        case ParamType::Color: return "color";
        case ParamType::DoubleList: return "doubles";
    }
    // A value outside the five cases ends up here, so callers get a printable string and not a
    // null pointer.
    return "?";
}

// The type with its article, as messages say it: "needs an int".
std::string WithArticle(ParamType type) {
    const std::string name = TypeName(type);
    if (type == ParamType::DoubleList) return name;
    // Only "int" begins with 'i' among these names, so "uint" correctly gets "a".
    return (name[0] == 'i' ? "an " : "a ") + name;
}

}  // namespace

bool IsHelp(const std::string &arg) { return arg == "--help" || arg == "-h"; }

namespace {

std::string Lower(std::string text) {
    // std::tolower is defined only for EOF and unsigned char values, so a negative char has to be
    // cast before the call.
    for (char &c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Edits (insertions, deletions, substitutions) between two names.
size_t Distance(const std::string &a, const std::string &b) {
    // One row of the edit table is enough: after pass i, row[j] is the distance between the first
    // i characters of a and the first j of b. It starts as the row for an empty a, where reaching
    // j characters takes j insertions.
    std::vector<size_t> row(b.size() + 1);
    for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        // Holds the previous pass's row[j - 1], which the loop has already overwritten by the time
        // a substitution needs it.
        size_t diagonal = row[0];
        row[0] = i;
        for (size_t j = 1; j <= b.size(); ++j) {
            const size_t above = row[j];
            // The three candidates are dropping a character of a, inserting one of b, and matching
            // or substituting. The row[j] read here is still the previous pass's value. "blur"
            // against "blr" ends at 1.
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] != b[j - 1])});
            diagonal = above;
        }
    }
    return row[b.size()];
}

}  // namespace

// An operation by its name in any case (invertcolors is InvertColors).
const Operation *LookUp(const std::string &name) {
    // The exact spelling is tried first; the slower scan that ignores case runs only when that
    // misses, and takes the first match in table order.
    if (const Operation *op = FindOperation(name)) return op;
    for (const Operation &op : Operations())
        if (Lower(op.name) == Lower(name)) return &op;
    return nullptr;
}

namespace {

// The names closest to an unknown one: those within a third of its length in edits,
// or that contain it; those that contain it first, then the nearest; at most three.
std::string Suggestions(const std::string &name) {
    const std::string wanted = Lower(name);
    std::vector<std::pair<size_t, const char *>> near;  // (rank, name)
    for (const Operation &op : Operations()) {
        const std::string candidate = Lower(op.name);
        const size_t d = Distance(wanted, candidate);
        // Fragments under four letters don't count as contained, since they would match too many
        // names.
        const bool contains = wanted.size() >= 4 && candidate.find(wanted) != std::string::npos;
        // Two edits are allowed however short the name is; a 12-letter name allows 4. The 1000
        // added to names that don't contain the text puts them behind those that do, so a
        // containing name at distance 9 beats a near miss at distance 1.
        if (contains || d <= std::max<size_t>(2, wanted.size() / 3))
            near.emplace_back(d + (contains ? 0 : 1000), op.name);
    }
    // A stable sort keeps names of equal rank in the order of the operation table.
    std::stable_sort(near.begin(), near.end(),
                     [](const auto &a, const auto &b) { return a.first < b.first; });
    std::string text;
    // The last name shown is preceded by " or " and the middle one by a comma, giving "A", "A or
    // B" or "A, B or C".
    for (size_t i = 0; i < near.size() && i < 3; ++i)
        text += (i == 0                                      ? ""
                 : i + 1 == std::min<size_t>(near.size(), 3) ? " or "
                                                             : ", ") +
                std::string(near[i].second);
    return text;
}

// Ordinals count from 1, which leaves 0 to mean that the library exports no such name.
int OrdinalOf(const char *name) {
    for (int ordinal = 1; ordinal <= host::ExportCount(); ++ordinal)
        if (std::string(host::ExportName(ordinal)) == name) return ordinal;
    return 0;
}

// A number as a user wrote it: whole numbers in full, others in the shortest form.
std::string Number(double v) {
    char text[64];
    // The 1e15 limit keeps very large values from printing as long digit strings: 3 prints as "3"
    // and 1e15 as "1e+15". Fifteen significant digits let 0.1 print as "0.1" without binary
    // rounding noise.
    if (v == std::floor(v) && std::fabs(v) < 1e15)
        std::snprintf(text, sizeof text, "%.0f", v);
    else
        std::snprintf(text, sizeof text, "%.15g", v);
    return text;
}

}  // namespace

void PrintOperationHelp(const Operation &op) {
    Printf("usage: velmora run %s INPUT OUTPUT", op.name);
    for (const Param &p : op.params) Printf(" [--%s %s]", p.name, TypeName(p.type));
    if (op.findsShapes) Printf(" [--overlay FILE]");
    Printf("\n  ordinal %d: %s\n", OrdinalOf(op.name), op.summary);
    for (const Param &p : op.params) {
        Printf("  --%-16s %-7s default %-10s %s", p.name, TypeName(p.type), p.defaultValue, p.help);
        // The range is printed when at least one bound is tighter than the 32-bit int range, so
        // 0..2147483647 is shown but the full int range is not. Lists have no range printed
        // because ParseParams doesn't check one for them.
        if (p.type != ParamType::DoubleList && (p.min > -2147483648.0 || p.max < 2147483647.0))
            Printf(" (%s..%s)", Number(p.min).c_str(), Number(p.max).c_str());
        Printf("\n");
    }
    if (op.findsShapes)
        Printf("  --%-16s FILE    also draw the lines or points found over the input\n", "overlay");
    if (op.work == Work::Gray)
        Printf(
            "  It works on the input's gray plane: a gray file's own levels (gray PNG, TIFF,\n"
            "  JPEG, PGM, a BMP with a gray palette); a colour file through ConvertToGray,\n"
            "  then its red channel.\n");
}

namespace {

// The whole text must be a number: "12px" fails because parsing stops before the end. *value may
// be written even on failure, so callers use it only after true.
bool ParseNumber(const std::string &text, ParamType type, double *value) {
    if (text.empty()) return false;
    // strtod and strtoll set errno on a range error but don't clear it on success, so a stale
    // value would reject good input.
    errno = 0;
    char *end = nullptr;
    if (type == ParamType::Double) {
        *value = std::strtod(text.c_str(), &end);
        // strtod accepts "inf" and "nan" without an error, so they are refused here; a NaN would
        // also slip through the range comparisons in ParseParams.
        return *end == '\0' && errno == 0 && std::isfinite(*value);
    }
    // Base 0 takes C prefixes: "0x10" is 16 and "010" is 8. A minus sign passes for UInt too,
    // leaving the parameter's minimum to refuse it.
    const long long parsed = std::strtoll(text.c_str(), &end, 0);
    *value = static_cast<double>(parsed);
    return *end == '\0' && errno == 0;
}

// A default that names the input's size: w, h, w/2, h/2, w-1, h-1.
double ResolveDefault(const char *text, const Image &input) {
    const std::string d = text;
    if (d == "w") return input.width;
    if (d == "h") return input.height;
    // Integer division rounds down, so a width of 5 gives 2.
    if (d == "w/2") return input.width / 2;
    if (d == "h/2") return input.height / 2;
    if (d == "w-1") return input.width - 1;
    if (d == "h-1") return input.height - 1;
    return std::strtod(text, nullptr);
}

bool ParseList(const std::string &text, std::vector<double> *values) {
    std::stringstream in(text);
    std::string item;
    // Clearing first makes a list given by the user replace the default instead of extending it.
    // On failure the items parsed so far stay in the vector.
    values->clear();
    // An empty item as in "1,,2" is refused by ParseNumber, but getline yields nothing after a
    // final comma, so "1,2," is accepted as two values.
    while (std::getline(in, item, ',')) {
        double v = 0;
        if (!ParseNumber(item, ParamType::Double, &v)) return false;
        values->push_back(v);
    }
    return !values->empty();
}

}  // namespace

bool ParseParams(const Operation &op, const std::vector<std::string> &args, const Image &input,
                 Run *run, std::string *overlay, std::string *error) {
    // Defaults go in first, so each parameter of the operation has an entry whether or not the
    // user names it.
    for (const Param &p : op.params) {
        if (p.type == ParamType::DoubleList)
            ParseList(p.defaultValue, &run->lists[p.name]);
        else
            run->numbers[p.name] = ResolveDefault(p.defaultValue, input);
    }
    // Arguments are consumed in pairs, a flag and its value, so no flag can stand without a value.
    for (size_t i = 0; i < args.size(); i += 2) {
        const std::string &flag = args[i];
        if (flag.rfind("--", 0) != 0 || flag.size() == 2) {
            *error = "unexpected argument '" + flag + "' (parameters are given as --name value)";
            return false;
        }
        // A value never starts with "--" (negative numbers have one dash).
        if (i + 1 >= args.size() || args[i + 1].rfind("--", 0) == 0) {
            *error = flag + " needs a value";
            return false;
        }
        const std::string name = flag.substr(2), text = args[i + 1];
        // For an operation that finds no shapes, --overlay falls through to the parameter lookup
        // and is normally reported as unknown.
        if (name == "overlay" && op.findsShapes) {
            *overlay = text;
            continue;
        }
        const Param *param = nullptr;
        // Parameter names must match exactly, unlike operation names, which LookUp accepts in any
        // case.
        for (const Param &p : op.params)
            if (name == p.name) param = &p;
        if (param == nullptr) {
            *error = std::string(op.name) + " has no parameter --" + name;
            return false;
        }
        if (param->type == ParamType::DoubleList) {
            if (!ParseList(text, &run->lists[name])) {
                *error = "--" + name + " needs comma-separated numbers, got '" + text + "'";
                return false;
            }
            continue;
        }
        double value = 0;
        if (!ParseNumber(text, param->type, &value)) {
            *error = "--" + name + " needs " + WithArticle(param->type) + ", got '" + text + "'";
            return false;
        }
        // A repeated flag overwrites the earlier value, so the last one counts.
        run->numbers[name] = value;
    }
    // Ranges are checked after all arguments are in, which covers defaults taken from the image as
    // well: w/2 on an input one pixel wide is 0 and fails where the minimum is 1.
    for (const Param &p : op.params) {
        if (p.type == ParamType::DoubleList) continue;
        const double value = run->numbers[p.name];
        if (value < p.min || value > p.max) {
            *error = std::string("--") + p.name + " is " + Number(value) + ", outside " +
                     Number(p.min) + ".." + Number(p.max);
            return false;
        }
    }
    return true;
}

// Hands the code back so that a caller can report and exit in one return statement.
int Fail(int code, const std::string &message) {
    Fprintf(stderr, "velmora: %s\n", message.c_str());
    return code;
}

namespace {

// Where each export lives in the source tree, from the export catalogue.
struct CatalogueRow {
    int ordinal;
    const char *name;
    const char *source;
    const char *tests;
    const char *benchmark;
};

// The included rows expand inside these braces, so their values must follow the field order of
// CatalogueRow.
constexpr CatalogueRow kCatalogue[] = {
#include "export_catalogue.inc"
};

int ListSources() {
    for (const CatalogueRow &row : kCatalogue)
        Printf("%2d  %-22s %-36s tests: %s; bench: %s\n", row.ordinal, row.name, row.source,
               row.tests, row.benchmark);
    return kExitDone;
}

}  // namespace

int ListCommand(const std::vector<std::string> &args) {
    if (args.size() == 1 && args[0] == "--source") return ListSources();
    if (args.size() == 1 && IsHelp(args[0])) {
        Printf("usage: velmora list [--source]\n");
        return kExitDone;
    }
    if (!args.empty()) return Fail(kExitUsage, "usage: velmora list [--source]");
    for (const Operation &op : Operations()) {
        std::string params;
        for (const Param &p : op.params) params += std::string(params.empty() ? "" : ", ") + p.name;
        // Operations the loaded library lacks are still listed, with a marker; OrdinalOf shows 0
        // for a name it can't find among the exports.
        Printf("%2d  %-22s %-48s (%s)%s\n", OrdinalOf(op.name), op.name, op.summary, params.c_str(),
               IsAvailable(op.name) ? "" : " [not in this library]");
    }
    return kExitDone;
}

std::string UnknownOperation(const std::string &name) {
    const std::string near = Suggestions(name);
    return "unknown operation '" + name + "'" +
           (near.empty() ? "" : "; did you mean " + near + "?") + " (velmora list shows them all)";
}

int RunCommand(const std::vector<std::string> &args) {
    if (args.empty() || IsHelp(args[0])) {
        Printf(
            "usage: velmora run OPERATION INPUT OUTPUT [--param value ...] [--overlay FILE]\n"
            "       velmora run OPERATION [--param value ...] + OPERATION [...] INPUT OUTPUT\n"
            "       velmora run OPERATION --help     (velmora list shows the operations;\n"
            "                                         names may be given in any case)\n"
            "A lone + chains operations: each works on the result of the one before, in memory\n"
            "(images become gray planes and back as the pipeline command makes them).\n");
        // The same text serves both cases, but leaving out the operation counts as a usage error
        // while asking for help succeeds.
        return args.empty() ? kExitUsage : kExitDone;
    }
    // A single operation takes this path too, as does "run OPERATION --help", because only args[0]
    // is examined above.
    return RunChainCommand(args);
}

}  // namespace velmora::tool
