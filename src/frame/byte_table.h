// 256-entry tables of doubles indexed by a byte, for formulas whose first step is a
// product or quotient of one unsigned byte: the table holds exactly that double, so a
// lookup replaces the conversion and the multiplication or division in pixel loops.
#pragma once

#include <array>
#include <cstddef>

namespace velmora {

using ByteDoubleTable = std::array<double, 256>;

// table[v] = double(v) * factor. Built at compile time with the same IEEE product.
constexpr ByteDoubleTable ByteTimes(double factor) {
    ByteDoubleTable table{};
    for (size_t v = 0; v < table.size(); ++v) table[v] = static_cast<double>(v) * factor;
    return table;
}

// table[v] = double(v) / divisor. Built at compile time with the same IEEE quotient.
constexpr ByteDoubleTable ByteOver(double divisor) {
    ByteDoubleTable table{};
    for (size_t v = 0; v < table.size(); ++v) table[v] = static_cast<double>(v) / divisor;
    return table;
}

}  // namespace velmora
