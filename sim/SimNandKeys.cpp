/*
 * Turns one flash or LLF-firmware key=value pair into fields of a SimProfile, and checks the
 * finished geometry once every key is in. ApplySimNandKey hands the pair to KeyParser::apply,
 * which tries the flash and fault keys, passes unmatched keys to systemKey, and that passes them
 * to toolKey. Only toolKey answers Unknown, so the caller decides how to report a key that nothing
 * here knows. Colon-separated values are split by Fields and (BE, x) positions are read by
 * position. Each rejection writes a one-line reason into the shared error string and answers Bad.
 */
#include "sim/SimNandKeys.h"

#include <limits>
#include <vector>

#include "sim/SimNumber.h"
#include "sim/SimProfile.h"

namespace nalor::sim {
namespace {

// "a:b:c" into numbers, each at most max.
bool Fields(std::string_view text, size_t minCount, size_t maxCount, std::vector<uint64_t>& out) {
    // Splits at each colon and parses every piece with ParseSimNumber, so "1:3:200" gives {1, 3,
    // 200}. An empty text or an empty piece ("1::2", or a trailing colon) fails at once. Only the
    // number of pieces is checked here; callers bound each value.
    out.clear();
    while (true) {
        size_t colon = text.find(':');
        uint64_t v = 0;
        if (!ParseSimNumber(text.substr(0, colon), v)) return false;
        out.push_back(v);
        if (colon == std::string_view::npos) break;
        text.remove_prefix(colon + 1);
    }
    return out.size() >= minCount && out.size() <= maxCount;
}

struct KeyParser {
    SimProfile& p;
    std::string& error;

    // Names the value, the key and the expected form, and returns Bad so that each check can end
    // with return bad(...).
    SimKeyResult bad(std::string_view key, std::string_view value, const char* expected) {
        error = "simulator profile: bad value '" + std::string(value) + "' for " + std::string(key) + " (" +
                expected + ")";
        return SimKeyResult::Bad;
    }

    template <typename T>
    SimKeyResult number(std::string_view key, std::string_view value, uint64_t min, uint64_t max, T& out) {
        // Both bounds are inclusive, and out is written only after the range test passes. The
        // narrowing to T keeps every accepted value as long as max fits T. The temporary range
        // text lives until bad has copied it into error.
        uint64_t v = 0;
        if (!ParseSimNumber(value, v) || v < min || v > max) {
            return bad(key, value, ("a number from " + std::to_string(min) + " to " + std::to_string(max)).c_str());
        }
        out = T(v);
        return SimKeyResult::Applied;
    }

    // BE:x, then more fields.
    bool position(std::string_view value, size_t extra, std::vector<uint64_t>& f, SimNandPosition& at) {
        // Requires exactly 2 + extra fields: "0:3" fits extra 0 and "0:3:12" fits extra 1. BE must
        // be below kSimMaxBe and x below kSimMaxX. Whether the plan populates that position is not
        // checked. f keeps the extra fields for the caller.
        if (!Fields(value, 2 + extra, 2 + extra, f) || f[0] >= kSimMaxBe || f[1] >= kSimMaxX) return false;
        at.be = uint8_t(f[0]);
        at.x = uint8_t(f[1]);
        return true;
    }

    SimKeyResult blockRef(std::string_view key, std::string_view value, std::vector<SimNandBlockRef>& list) {
        std::vector<uint64_t> f;
        SimNandBlockRef ref;
        // Each accepted key appends one reference, so repeating the key lists several blocks;
        // block numbers above 0xFFFF are refused.
        if (!position(value, 1, f, ref.at) || f[2] > 0xFFFF) return bad(key, value, "BE:x:block");
        ref.block = uint32_t(f[2]);
        list.push_back(ref);
        return SimKeyResult::Applied;
    }

    SimKeyResult apply(std::string_view key, std::string_view value) {
        SimNandPlan& n = p.nand;
        std::vector<uint64_t> f;
        SimNandPosition at;
        if (key == "be") return number(key, value, 1, 2, n.beNum);  // the firmware tables hold 2 BEs
        if (key == "chip") return number(key, value, 1, kSimMaxX / 2, n.chip);
        if (key == "word") return number(key, value, 0, 1, n.word);
        // Whether dies times blocks-per-die fits is checked only in CheckSimNandPlan, because
        // either key may come later.
        if (key == "dies") return number(key, value, 0, 8, n.dieLimit);
        if (key == "blocks-per-die") return number(key, value, 128, 0x7FFF, n.phyBlksPerDie);
        if (key == "ce-per-pkg") return number(key, value, 0, 255, n.cePerPkg);
        if (key == "preserve-groups") return number(key, value, 0, 255, n.dramPreserveGroupNum);
        if (key == "interface-bit") return number(key, value, 0, 1, n.interfaceBit);
        if (key == "odbt-retry") return number(key, value, 0, std::numeric_limits<uint32_t>::max(), n.odbtRetryReads);
        if (key == "flash-id") {
            // Characters 2i and 2i+1 fill flashId[i]. A bad pair stops the loop after the bytes
            // before it have already been written.
            if (value.size() != 10) return bad(key, value, "ten hexadecimal digits");
            for (size_t i = 0; i < 5; ++i) {
                auto [end, ec] = std::from_chars(value.data() + 2 * i, value.data() + 2 * i + 2, n.flashId[i], 16);
                if (ec != std::errc() || end != value.data() + 2 * i + 2) return bad(key, value, "ten hexadecimal digits");
            }
            return SimKeyResult::Applied;
        }
        if (key == "bad-rate") {
            double rate = -1;
            auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), rate);
            // The negated range test also rejects NaN, since every comparison with NaN is false.
            if (ec != std::errc() || end != value.data() + value.size() || !(rate >= 0.0 && rate <= 1.0)) {
                return bad(key, value, "between 0 and 1");
            }
            n.badBlockRate = rate;
            return SimKeyResult::Applied;
        }
        if (key == "odbt") {
            if (value == "none") n.odbtBuilt = false;
            else if (value == "built") n.odbtBuilt = true;
            else return bad(key, value, "none or built");
            return SimKeyResult::Applied;
        }
        if (key == "defects") {
            if (!position(value, 1, f, at) || f[2] > 0xFFFF) return bad(key, value, "BE:x:count");
            n.extraDefects.emplace_back(at, uint32_t(f[2]));
            return SimKeyResult::Applied;
        }
        if (key == "bad-block") return blockRef(key, value, n.badBlocks);
        if (key == "erase-fail") return blockRef(key, value, n.eraseFails);
        if (key == "program-fail") return blockRef(key, value, n.programFails);
        if (key == "reset-fail") {
            // The second field here is a CE index below kSimMaxX / 2, not an x position, so
            // position is not used.
            if (!Fields(value, 2, 2, f) || f[0] >= kSimMaxBe || f[1] >= kSimMaxX / 2) return bad(key, value, "BE:CE");
            n.resetFails.push_back({uint8_t(f[0]), uint8_t(f[1])});
            return SimKeyResult::Applied;
        }
        if (key == "wrong-id") {
            if (!position(value, 0, f, at)) return bad(key, value, "BE:x");
            n.wrongIds.push_back(at);
            return SimKeyResult::Applied;
        }
        if (key == "odbt-tag") {
            if (!position(value, 1, f, at) || f[2] > 0xFFFF) return bad(key, value, "BE:x:tag");
            n.odbtTags.emplace_back(at, uint16_t(f[2]));
            return SimKeyResult::Applied;
        }
        if (key == "hang-step") {
            uint8_t code = 0;
            // number has already written the reason into error. A repeated step code only sets the
            // same flag again.
            if (number(key, value, 0, 0xFF, code) != SimKeyResult::Applied) return SimKeyResult::Bad;
            n.hangSteps[code] = true;
            return SimKeyResult::Applied;
        }
        if (key == "ddr-init" || key == "dram-check") {
            if (value != "fail" && value != "pass") return bad(key, value, "pass or fail");
            (key == "ddr-init" ? n.ddrInitFails : n.dramCheckFails) = value == "fail";
            return SimKeyResult::Applied;
        }
        if (key == "dram-flip") {
            // Takes an address that fits 32 bits and an optional bit from 0 to 7, which becomes a
            // one-bit mask: "0x100:3" records mask 0x08, and "0x100" alone records mask 0x01.
            if (!Fields(value, 1, 2, f) || f[0] > 0xFFFFFFFFull || (f.size() == 2 && f[1] > 7)) {
                return bad(key, value, "address[:bit]");
            }
            p.faults.bitFlips.push_back({uint32_t(f[0]), uint8_t(1u << (f.size() == 2 ? f[1] : 0))});
            return SimKeyResult::Applied;
        }
        return systemKey(key, value);
    }

    // Faults of the system-area steps.
    SimKeyResult systemKey(std::string_view key, std::string_view value) {
        SimSystemFaultPlan& s = p.system;
        std::vector<uint64_t> f;
        if (key == "sblock") {
            if (value != "fail" && value != "pass") return bad(key, value, "pass or fail");
            s.noSBlock = value == "fail";
            return SimKeyResult::Applied;
        }
        if (key == "no-group") {
            // The bank must fit 8 bits and LOW and HIGH must fit 16 bits; the pair LOW 1, HIGH 0
            // is refused.
            if (!Fields(value, 3, 3, f) || f[0] > 0xFF || f[1] > 0xFFFF || f[2] > 0xFFFF || (f[1] == 1 && f[2] == 0)) {
                return bad(key, value, "BANK:LOW:HIGH, not the placed answer 1:0");
            }
            s.noGroups.push_back({uint32_t(f[0]), uint16_t(f[1]), uint16_t(f[2])});
            return SimKeyResult::Applied;
        }
        if (key == "sysarea-result") return number(key, value, 1, 0xFFFFFFFFu, s.systemAreaResult);
        if (key == "selftest-result") return number(key, value, 1, 0xFFFFFFFFu, s.selfTestResult);
        if (key == "page-fail") {
            // The part name comes before the first colon and the copy number after it: "para:1"
            // records Para with copy 1, while "para" alone or "para:2" is refused.
            const size_t colon = value.find(':');
            const std::string_view area = value.substr(0, colon);
            SimSystemFaultPlan::PageFail fail;
            if (area == "sblock") fail.part = SimSystemPart::SBlock;
            else if (area == "para") fail.part = SimSystemPart::Para;
            else if (area == "code") fail.part = SimSystemPart::Code;
            else return bad(key, value, "sblock, para or code, then :0 or :1");
            uint64_t copy = 2;
            if (colon == std::string_view::npos || !ParseSimNumber(value.substr(colon + 1), copy) || copy > 1) {
                return bad(key, value, "sblock, para or code, then :0 or :1");
            }
            fail.copy = uint8_t(copy);
            s.pageFails.push_back(fail);
            return SimKeyResult::Applied;
        }
        return toolKey(key, value);
    }

    // What the engineering tools find on the drive.
    SimKeyResult toolKey(std::string_view key, std::string_view value) {
        SimToolFaultPlan& t = p.nand.tools;
        std::vector<uint64_t> f;
        SimNandPosition at;
        if (key == "sblock-search") {
            if (value != "none" && value != "found") return bad(key, value, "none or found");
            t.sBlockLost = value == "none";
            return SimKeyResult::Applied;
        }
        if (key == "odbt-missing" || key == "odbt-no-self") {
            if (!position(value, 0, f, at)) return bad(key, value, "BE:x");
            (key == "odbt-missing" ? t.odbtMissing : t.odbtNoSelf).push_back(at);
            return SimKeyResult::Applied;
        }
        if (key == "new-defect") return blockRef(key, value, t.newDefects);
        if (key == "later-bad") return blockRef(key, value, t.laterBad);
        if (key == "read-fail") {
            SimNandPageRef ref;
            if (!position(value, 2, f, ref.at) || f[2] > 0xFFFF || f[3] > 0xFF) return bad(key, value, "BE:x:block:page");
            ref.block = uint32_t(f[2]);
            ref.page = uint32_t(f[3]);
            t.readFails.push_back(ref);
            return SimKeyResult::Applied;
        }
        if (key == "runtime-busy") {
            // "always" is tested before the number parse, so any other value clears
            // runtimeBusyAlways, even one that then fails as a number.
            t.runtimeBusyAlways = value == "always";
            if (t.runtimeBusyAlways) return SimKeyResult::Applied;
            return number(key, value, 0, std::numeric_limits<uint32_t>::max(), t.runtimeBusy);
        }
        if (key == "sft-result") {
            if (!Fields(value, 2, 2, f) || f[0] > 0xFFFFFFFFull || f[1] > 0xFFFFFFFFull) return bad(key, value, "ERR:SUB");
            t.selfTestError = uint32_t(f[0]);
            t.selfTestSubError = uint32_t(f[1]);
            return SimKeyResult::Applied;
        }
        // Unlike Bad, Unknown leaves error unset.
        return SimKeyResult::Unknown;
    }
};

}  // namespace

SimKeyResult ApplySimNandKey(std::string_view key, std::string_view value, SimProfile& profile, std::string& error) {
    return KeyParser{profile, error}.apply(key, value);
}

bool CheckSimNandPlan(const SimProfile& profile, std::string& error) {
    const SimNandPlan& n = profile.nand;
    // The defaults give 2 x 4152 = 8304 and pass. Eight dies of 0x7FFF blocks give 262136 and
    // fail.
    if (n.phyBlksPerChip() > 0xFFFF) {
        error = "simulator profile: dies x blocks-per-die must fit 16 bits, not " + std::to_string(n.phyBlksPerChip());
        return false;
    }
    return true;
}

}  // namespace nalor::sim
