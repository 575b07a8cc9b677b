/*
 * Builds a SimProfile from a comma-separated text such as "rom-b,seed=7,be=1". The first item
 * picks one of the two presets, and every later key=value item is applied to it in order. A key
 * holding a single value keeps its last setting, while list keys such as fail-transfer collect
 * every entry. Parser::apply handles the transfer, bridge and fault keys itself and passes all
 * others to ApplySimNandKey. After the last item CheckSimNandPlan checks the flash geometry, and
 * out is assigned only when every step succeeds.
 */
#include "sim/SimProfile.h"

#include <charconv>
#include <limits>
#include <system_error>

#include "sim/SimNandKeys.h"
#include "sim/SimNumber.h"

namespace nalor::sim {
namespace {

std::string Quoted(std::string_view s) { return "'" + std::string(s) + "'"; }

struct Parser {
    SimProfile& p;
    std::string& error;

    // ParseSimNumber may write out before the max test fails. That value never reaches the caller,
    // because any failure discards the whole local profile.
    bool number(std::string_view key, std::string_view value, uint64_t max, uint64_t& out) {
        if (!ParseSimNumber(value, out) || out > max) {
            error = "simulator profile: bad value " + Quoted(value) + " for " + std::string(key);
            return false;
        }
        return true;
    }
    bool u32(std::string_view key, std::string_view value, uint32_t& out) {
        uint64_t v = 0;
        if (!number(key, value, std::numeric_limits<uint32_t>::max(), v)) return false;
        out = uint32_t(v);
        return true;
    }
    // A transfer number, counted from 1.
    bool ordinal(std::string_view key, std::string_view value, uint64_t& out) {
        // Zero is refused because transfers are numbered from 1.
        if (!ParseSimNumber(value, out) || out == 0) {
            error = "simulator profile: " + std::string(key) + " counts from 1, not " + Quoted(value);
            return false;
        }
        return true;
    }
    // K/AA/QQ in hexadecimal, one or two digits each; the key must not be NO SENSE.
    bool sense(std::string_view value, SimFaultPlan& f) {
        // Requires a slash after each of the first two parts and none after the third. "3/11/00"
        // gives key 3, ASC 0x11 and ASCQ 0, while "3/11" fails at the second part and "3/11/00/1"
        // fails at the third. Each part is one or two hex digits, so it always fits a byte.
        uint8_t parts[3] = {};
        std::string_view rest = value;
        bool ok = true;
        for (int i = 0; i < 3 && ok; ++i) {
            const size_t slash = rest.find('/');
            const std::string_view digits = rest.substr(0, slash);
            unsigned v = 0;
            auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v, 16);
            ok = !digits.empty() && digits.size() <= 2 && ec == std::errc() && end == digits.data() + digits.size() &&
                 (slash == std::string_view::npos) == (i == 2);
            parts[i] = uint8_t(v);
            if (slash != std::string_view::npos) rest.remove_prefix(slash + 1);
        }
        // Key 0 would be NO SENSE, and values above 0xF do not fit the four-bit sense key.
        if (!ok || parts[0] == 0 || parts[0] > 0xF) {
            error = "simulator profile: check-sense takes KEY/ASC/ASCQ in hexadecimal with a key from 1 to F, "
                    "e.g. 3/11/00, not " + Quoted(value);
            return false;
        }
        f.checkKey = parts[0];
        f.checkAsc = parts[1];
        f.checkAscq = parts[2];
        return true;
    }
    bool opcode(std::string_view key, std::string_view value, std::bitset<256>& set) {
        uint64_t v = 0;
        if (!number(key, value, 0xFF, v)) return false;
        // Repeating the key adds more opcodes to the set; none is ever removed.
        set.set(size_t(v));
        return true;
    }

    bool apply(std::string_view key, std::string_view value) {
        SimFaultPlan& f = p.faults;
        uint64_t v = 0;
        if (key == "seed") return number(key, value, std::numeric_limits<uint64_t>::max(), p.seed);
        if (key == "rom") return u32(key, value, p.romVersion);
        if (key == "fw1") return u32(key, value, p.fwInfo1);
        if (key == "fw2") return u32(key, value, p.ramCodeVersion);
        if (key == "capacity") {
            // READ(10)/WRITE(10) address 32 bits of blocks.
            if (!number(key, value, uint64_t(1) << 32, v) || v == 0) {
                error = "simulator profile: bad value " + Quoted(value) + " for capacity";
                return false;
            }
            p.capacitySectors = v;
            return true;
        }
        if (key == "memory-mib") {
            if (!number(key, value, 4096, v) || v == 0) {
                error = "simulator profile: memory-mib must be 1 to 4096, not " + Quoted(value);
                return false;
            }
            p.memoryMib = uint32_t(v);
            return true;
        }
        if (key == "plain-mode0") {
            if (value == "answer") p.plainMode0 = SimPlainMode0::Answer;
            else if (value == "garbage") p.plainMode0 = SimPlainMode0::Garbage;
            else if (value == "fail") p.plainMode0 = SimPlainMode0::Fail;
            else {
                error = "simulator profile: plain-mode0 must be answer, garbage or fail, not " + Quoted(value);
                return false;
            }
            return true;
        }
        if (key == "bridge") {
            if (value == "none") p.bridge = SimBridgeKind::None;
            else if (value == "gl3310") p.bridge = SimBridgeKind::Gl3310;
            else if (value == "generic") p.bridge = SimBridgeKind::Generic;
            else {
                error = "simulator profile: bridge must be none, gl3310 or generic, not " + Quoted(value);
                return false;
            }
            return true;
        }
        if (key == "reset-ready") return u32(key, value, p.resetReadyChecks);
        if (key == "latency-us") return u32(key, value, f.latencyUs);
        if (key == "fail-transfer" || key == "check-at") {
            if (!ordinal(key, value, v)) return false;
            (key == "fail-transfer" ? f.failTransfers : f.checkTransfers).push_back(v);
            return true;
        }
        if (key == "check-sense") return sense(value, f);
        if (key == "disappear-after") return ordinal(key, value, f.disappearAfter);
        if (key == "fail-rate") {
            double rate = -1;
            auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), rate);
            // The negated test rejects NaN as well as values outside 0 to 1.
            if (ec != std::errc() || end != value.data() + value.size() || !(rate >= 0.0 && rate <= 1.0)) {
                error = "simulator profile: fail-rate must be between 0 and 1, not " + Quoted(value);
                return false;
            }
            f.failRate = rate;
            return true;
        }
        if (key == "fail-cdb") return opcode(key, value, f.failCdb);
        if (key == "fail-opcode") return opcode(key, value, f.failOpcode);
        if (key == "check-opcode") return opcode(key, value, f.checkOpcode);
        if (key == "vanish-open") return u32(key, value, f.vanishOpens);
        if (key == "vanish-ready") return u32(key, value, f.vanishReadyChecks);
        if (key == "not-ready") return u32(key, value, f.notReadyChecks);
        if (key == "busy-reads") return u32(key, value, f.busyReads);
        // Only keys matched nowhere above reach the flash parser. Bad already carries its reason
        // in error, while Unknown gets the message below.
        switch (ApplySimNandKey(key, value, p, error)) {
        case SimKeyResult::Applied: return true;
        case SimKeyResult::Bad: return false;
        case SimKeyResult::Unknown: break;
        }
        error = "simulator profile: unknown key " + Quoted(key);
        return false;
    }
};

}  // namespace

// Starting values for a rom-a drive; keys in the profile text may override any of them afterwards.
SimProfile SimProfileRomA() {
    SimProfile p;
    p.name = "rom-a";
    p.kind = SimRomKind::A;
    p.romVersion = 0x161E0D3C;
    p.fwInfo1 = 0x0EE7C2B0;
    p.ramCodeVersion = 0x171E1101;
    p.mailboxIndex = 0x33;
    return p;
}

// Differs from rom-a in its kind, its ROM and RAM-code version words and its mailbox index;
// fwInfo1 is the same.
SimProfile SimProfileRomB() {
    SimProfile p;
    p.name = "rom-b";
    p.kind = SimRomKind::B;
    p.romVersion = 0x251910E6;
    p.fwInfo1 = 0x0EE7C2B0;
    p.ramCodeVersion = 0x261A1203;
    p.mailboxIndex = 0x38;
    return p;
}

bool ParseSimProfile(std::string_view text, SimProfile& out, std::string& error) {
    // With no comma, the whole text is the base name and the loop below never runs.
    size_t comma = text.find(',');
    std::string_view base = text.substr(0, comma);
    SimProfile p;
    if (base == "rom-a") {
        p = SimProfileRomA();
    } else if (base == "rom-b") {
        p = SimProfileRomB();
    } else {
        error = "simulator profile must start with rom-a or rom-b, not " + Quoted(base);
        return false;
    }
    Parser parser{p, error};
    while (comma != std::string_view::npos) {
        text.remove_prefix(comma + 1);
        comma = text.find(',');
        std::string_view item = text.substr(0, comma);
        size_t eq = item.find('=');
        // An empty item, from ",," or a trailing comma, has no '=' and is refused, as is an empty
        // key. An empty value goes on to the key's own check.
        if (eq == std::string_view::npos || eq == 0) {
            error = "simulator profile: expected key=value, not " + Quoted(item);
            return false;
        }
        if (!parser.apply(item.substr(0, eq), item.substr(eq + 1))) return false;
    }
    // Runs after every key is in, since dies and blocks-per-die may come in either order.
    if (!CheckSimNandPlan(p, error)) return false;
    out = std::move(p);
    return true;
}

}  // namespace nalor::sim
