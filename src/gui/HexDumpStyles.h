#pragma once
// The hex dump's style bits, field codes and colour roles.
#include <QColor>
#include <QPalette>
#include <array>
#include <cstdint>

namespace nalor::gui {

// Data columns shown.
constexpr uint32_t kColAddress = 0x1;
constexpr uint32_t kColHex = 0x2;
constexpr uint32_t kColDec = 0x4;
constexpr uint32_t kColBin = 0x8;
constexpr uint32_t kColOct = 0x10;
constexpr uint32_t kColChar = 0x20;
// Edit-bar fields shown.
constexpr uint32_t kBarAddress = 0x100;
constexpr uint32_t kBarHex = 0x200;
constexpr uint32_t kBarDec = 0x400;
constexpr uint32_t kBarBin = 0x800;
constexpr uint32_t kBarOct = 0x1000;
constexpr uint32_t kBarChar = 0x2000;
constexpr uint32_t kVerticalLines = 0x10000;
constexpr uint32_t kWordElements = 0x20000;  // 16-bit elements
constexpr uint32_t kHeaderRow = 0x40000;
constexpr uint32_t kReadOnly = 0x80000;
constexpr uint32_t kRangeSelection = 0x100000;
constexpr uint32_t kLowByteFirst = 0x200000;  // 16-bit elements stored less significant byte first
constexpr uint32_t kHoverFrame = 0x400000;

constexpr uint32_t kDefaultHexDumpStyles = 0x402F23;

// The kinds, in column order. An edit-bar field's code is 1 + kind, a data column's 17 + kind.
enum class DumpKind { Address = 0, Hex = 1, Dec = 2, Bin = 3, Oct = 4, Char = 5 };
constexpr int kDumpKinds = 6;
constexpr int kBarField = 1;      // field code of the edit bar's address
constexpr int kColumnField = 17;  // field code of the address column

constexpr int BarFieldOf(DumpKind k) { return kBarField + int(k); }
constexpr int ColumnFieldOf(DumpKind k) { return kColumnField + int(k); }
constexpr bool IsBarField(int field) { return field >= kBarField && field < kBarField + kDumpKinds; }
constexpr bool IsColumnField(int field) { return field >= kColumnField && field < kColumnField + kDumpKinds; }
constexpr DumpKind KindOfField(int field) {
    return DumpKind(IsBarField(field) ? field - kBarField : field - kColumnField);
}
constexpr bool IsAddressField(int field) { return field == kBarField || field == kColumnField; }
constexpr uint32_t ColumnStyle(DumpKind k) { return 0x1u << int(k); }
constexpr uint32_t BarStyle(DumpKind k) { return 0x100u << int(k); }

const char* DumpKindName(DumpKind k);  // "Addr", "Hex", "Dec", "Bin", "Oct", "Ascii"

enum HexDumpColour : int {
    kValueText = 0,
    kBackground = 1,
    kDiffersText = 2,
    kEditorText = 3,
    kEditorBackground = 4,
    kEditorInvalidText = 5,
    kEditorInvalidBackground = 6,
    kSelectedBackground = 7,
    kAddressText = 8,
    kColumnLines = 9,
    kHeaderText = 10,
    kHoverFrameColour = 11,
};
constexpr int kHexDumpColours = 12;

using HexDumpPalette = std::array<QColor, kHexDumpColours>;
// The defaults, with the system colours taken from `system`.
HexDumpPalette DefaultHexDumpColours(const QPalette& system);

}  // namespace nalor::gui
