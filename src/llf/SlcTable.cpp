/*
 * Holds one 64-byte SLC table that every worker shares, behind a mutex. Each drive's parameter
 * block passes through exchange: either it gives the table to the station, or the station's table
 * is written into it.
 */
#include "llf/SlcTable.h"

#include <algorithm>

namespace nalor {

SlcTable::SlcTable() {
    // The table starts as the identity mapping, so a drive served before any table is adopted gets
    // 0..63.
    for (size_t i = 0; i < table_.size(); ++i) table_[i] = uint8_t(i);
}

SlcTable::Bytes SlcTable::snapshot() const {
    std::lock_guard lock(mutex_);
    return table_;
}

uint8_t SlcTable::at(size_t index) const {
    std::lock_guard lock(mutex_);
    return index < table_.size() ? table_[index] : 0;
}

bool SlcTable::exchange(std::span<uint8_t, kSlcTableSize> driveTable, bool mayAdopt) {
    // Only the first four bytes are tested, so a table whose first word is zero counts as empty
    // even if later bytes are set. This read needs no lock because driveTable belongs to the
    // caller.
    const bool carriesTable = (driveTable[0] | driveTable[1] | driveTable[2] | driveTable[3]) != 0;
    std::lock_guard lock(mutex_);
    if (carriesTable && mayAdopt) {
        std::copy(driveTable.begin(), driveTable.end(), table_.begin());
        return true;
    }
    // A drive that carries a table but may not adopt it has that table overwritten with the
    // station's table.
    std::copy(table_.begin(), table_.end(), driveTable.begin());
    return false;
}

}  // namespace nalor
