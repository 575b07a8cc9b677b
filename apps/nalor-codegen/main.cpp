// nalor-codegen: writes LLF code file images with valid headers for simulated lines and tests.
#include <cstdio>
#include <string>
#include <vector>

#include "config/CodeFileImage.h"
#include "config/ConfigFile.h"

namespace {

constexpr int kExitOk = 0;
constexpr int kExitFail = 1;
constexpr int kExitUsage = 2;

void PrintUsage(std::FILE* out) {
    std::fprintf(out,
                 "Usage: nalor-codegen samples DIR\n"
                 "       nalor-codegen image --size N [--version-a V] [--version-b V] [--seed S] OUT\n"
                 "\n"
                 "samples  writes the sample code files QZ7150_LLF_A.bin (ROM A), QZ7150_LLF_B.bin\n"
                 "         (ROM B) and QZ7150_LLF_AB.bin (both ROMs, 524288 bytes) into DIR.\n"
                 "image    writes one code file of N bytes. A file of 524288 bytes carries a header\n"
                 "         for each ROM, a file below 230001 bytes one for ROM B, any other one for\n"
                 "         ROM A. Versions are RAM code version words (bits 0-15 version, 16-23 day,\n"
                 "         24-27 month, 28-31 year - 2010). Numbers are decimal or 0x hexadecimal.\n");
}

bool WriteFile(const std::string& path, const std::vector<uint8_t>& data) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    bool ok = std::fwrite(data.data(), 1, data.size(), f) == data.size();
    return (std::fclose(f) == 0) && ok;
}

int WriteImage(const nalor::CodeFileRequest& request, const std::string& path) {
    std::vector<uint8_t> image;
    if (!nalor::BuildCodeFileImage(request, image)) {
        std::fprintf(stderr, "nalor-codegen: %zu bytes cannot hold the code file header\n",
                     request.size);
        return kExitUsage;
    }
    if (!WriteFile(path, image)) {
        std::fprintf(stderr, "nalor-codegen: cannot write '%s'\n", path.c_str());
        return kExitFail;
    }
    std::printf("%s: %zu bytes\n", path.c_str(), image.size());
    return kExitOk;
}

int RunSamples(const std::vector<std::string>& args) {
    if (args.size() != 1) {
        PrintUsage(stderr);
        return kExitUsage;
    }
    std::string dir = args[0];
    if (!dir.empty() && dir.back() != '/') dir += '/';
    for (const auto& sample : nalor::SampleCodeFiles()) {
        if (int rc = WriteImage(sample.request, dir + sample.name); rc != kExitOk) return rc;
    }
    return kExitOk;
}

int RunImage(const std::vector<std::string>& args) {
    nalor::CodeFileRequest request;
    std::string out;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        bool hasValue = i + 1 < args.size();
        if ((a == "--size" || a == "--version-a" || a == "--version-b" || a == "--seed") && hasValue) {
            uint32_t v = nalor::ParseNumber(args[++i]);
            if (a == "--size") request.size = v;
            else if (a == "--version-a") request.versionRomA = v;
            else if (a == "--version-b") request.versionRomB = v;
            else request.seed = v;
        } else if (!a.empty() && a[0] != '-' && out.empty()) {
            out = a;
        } else {
            std::fprintf(stderr, "nalor-codegen: unexpected argument '%s'\n", a.c_str());
            return kExitUsage;
        }
    }
    if (out.empty() || request.size == 0) {
        PrintUsage(stderr);
        return kExitUsage;
    }
    return WriteImage(request, out);
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty()) {
        PrintUsage(stderr);
        return kExitUsage;
    }
    for (const auto& a : args) {
        if (a == "--help" || a == "-h") {
            PrintUsage(stdout);
            return kExitOk;
        }
    }
    std::string command = args[0];
    args.erase(args.begin());
    if (command == "samples") return RunSamples(args);
    if (command == "image") return RunImage(args);
    std::fprintf(stderr, "nalor-codegen: unknown command '%s'\n\n", command.c_str());
    PrintUsage(stderr);
    return kExitUsage;
}
