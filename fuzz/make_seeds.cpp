// Turns the seed cases in fuzz/seeds/ (JSON: "args", a list of texts, and
// "domain", a domain file's object) into the fuzzer's binary inputs:
//   make_seeds OUT-DIR SEED.json...
#include "fuzz/fuzz_case.h"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <fstream>
#include <sstream>

// Stops with status 2 at the first seed that cannot be used; inputs written for earlier seeds
// stay.
int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: make_seeds OUT-DIR SEED.json...\n");
        return 2;
    }
    for (int i = 2; i < argc; ++i) {
        // A file that cannot be opened leaves the text empty, which fails to parse and is reported
        // below as no seed case.
        std::ifstream file(argv[i], std::ios::binary);
        std::ostringstream text;
        text << file.rdbuf();
        const nlohmann::json seed = nlohmann::json::parse(text.str(), nullptr, false);
        // The order matters: contains is false for anything but an object, so the lookups after it
        // find their key.
        if (seed.is_discarded() || !seed.contains("args") || !seed["args"].is_array()) {
            std::fprintf(stderr, "make_seeds: %s: not a seed case\n", argv[i]);
            return 2;
        }
        FuzzCase fuzzCase;
        for (const nlohmann::json& argument : seed["args"]) {
            if (!argument.is_string()) {
                std::fprintf(stderr, "make_seeds: %s: args must be texts\n", argv[i]);
                return 2;
            }
            fuzzCase.arguments.push_back(argument.get_ref<const std::string&>());
        }
        std::string problem;
        // A seed without a domain is parsed as an empty object.
        if (!ParseSimDomain(seed.value("domain", nlohmann::json::object()).dump(),
                            &fuzzCase.domain, &problem)) {
            std::fprintf(stderr, "make_seeds: %s: %s\n", argv[i], problem.c_str());
            return 2;
        }
        std::string name = argv[i];
        // With no slash, npos + 1 wraps to 0 and the whole name is kept. Only the last extension
        // goes: seeds/a.b.json becomes a.b.
        name = name.substr(name.find_last_of('/') + 1);
        name = name.substr(0, name.rfind('.'));
        std::ofstream(std::string(argv[1]) + "/" + name, std::ios::binary)
            << EncodeFuzzCase(fuzzCase);
    }
    return 0;
}
