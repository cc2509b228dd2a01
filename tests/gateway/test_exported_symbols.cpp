/*
 * Compares the symbols a shared library defines with a handwritten list of demangled signatures.
 * The library is read by running nm and collecting the name part of its output lines in a set; the
 * expected names come from two builders, one of which assembles overloads from fragments. The
 * comparison runs one way: each expected name must be present, while further exports pass
 * unnoticed. Names have to equal the demangler's output character for character, spaces included.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>
#include <vector>

// The exported members of the context and the gateway, read from the shared library's dynamic symbol
// table: a host built against the declarations alone links against exactly these.

namespace {

// The demangled names of the symbols the library defines in its dynamic symbol table.
std::set<std::string> definedDynamicSymbols(const std::string& library) {
    // -D selects the dynamic table, -C demangles, and --defined-only drops the symbols the library
    // merely imports.
    const std::string command = "nm -DC --defined-only '" + library + "' 2>/dev/null";
    std::set<std::string> names;
    FILE* pipe = popen(command.c_str(), "r");
    // An empty set also results when nm cannot read the library, because its error text is
    // discarded; the caller therefore has to check for emptiness.
    if (pipe == nullptr) return names;
    char line[4096];
    while (std::fgets(line, sizeof line, pipe) != nullptr) {
        std::string text(line);
        if (!text.empty() && text.back() == '\n') text.pop_back();
        // "<address> <type> <name>"
        const auto first = text.find(' ');
        if (first == std::string::npos) continue;
        const auto second = text.find(' ', first + 1);
        if (second == std::string::npos) continue;
        // Everything behind the second space is kept, since demangled signatures contain spaces
        // themselves: "0000 T f(int, int)" gives "f(int, int)".
        names.insert(text.substr(second + 1));
    }
    pclose(pipe);
    return names;
}

std::vector<std::string> contextMembers() {
    return {
        "ryn_fft::fftwContext::KV_FFTW_HYBRID",
        "ryn_fft::fftwContext::fftwContext()",
        "ryn_fft::fftwContext::fftwContext(unsigned long, unsigned int, ryn_fft::fftwContext::EmbedStyleType, bool)",
        "ryn_fft::fftwContext::operator=(ryn_fft::fftwContext const&)",
        "ryn_fft::fftwContext::operator=(ryn_fft::fftwContext&&)",
        "ryn_fft::fftwContext::getNumThreads() const",
        "ryn_fft::fftwContext::setNumThreads(unsigned long)",
        "ryn_fft::fftwContext::getChunkSize() const",
        "ryn_fft::fftwContext::setChunkSize(unsigned long)",
        "ryn_fft::fftwContext::getPlanStrategy() const",
        "ryn_fft::fftwContext::getPlanStrategy(unsigned long) const",
        "ryn_fft::fftwContext::setPlanStrategy(unsigned int)",
        "ryn_fft::fftwContext::getEmbedStyle() const",
        "ryn_fft::fftwContext::setEmbedStyle(ryn_fft::fftwContext::EmbedStyleType)",
        "ryn_fft::fftwContext::mayOverwrite() const",
        "ryn_fft::fftwContext::setMayOverwrite(bool)",
    };
}

// The planners' and executors' overloads, spelled as the demangler spells FFTW's types.
std::vector<std::string> gatewayMembers() {
    const std::string api = "ryn_fft::fftwApi::";
    const std::string dims = "int, fftw_iodim64_do_not_use_me const*, int, fftw_iodim64_do_not_use_me const*, ";
    const std::string kinds = "fftw_r2r_kind_do_not_use_me const*";
    std::vector<std::string> names = {
        api + "getInstance()",
        api + "getVersion()",
        api + "malloc(unsigned long)",
        api + "free(void*)",
        api + "destroyPlan(fftw_plan_s*) const",
        api + "destroyPlan(fftwf_plan_s*) const",
        api + "fftwAccessMutex_",
    };
    struct Precision {
        const char* real;
        const char* plan;
    };
    // Each precision adds three names for each of four array pairings, so 2 x 4 x 3 = 24 overloads
    // join the seven fixed names above.
    for (const Precision& p : {Precision{"double", "fftw_plan_s*"}, Precision{"float", "fftwf_plan_s*"}}) {
        const std::string r = std::string(p.real) + "*";
        // How the demangler writes a pointer to a two-element array, the form of FFTW's complex
        // type.
        const std::string c = std::string(p.real) + " (*) [2]";
        struct Kind {
            std::string in, out, planArgs, manyArgs;
        };
        // Real-to-real plans take an array of kinds where the others take the sign as an int.
        // Their planMany takes both, hence the "int, " before the kinds.
        for (const Kind& k : {Kind{r, r, kinds, "int, " + kinds}, Kind{r, c, "int", "int"}, Kind{c, c, "int", "int"},
                              Kind{c, r, "int", "int"}}) {
            names.push_back(api + "plan(" + dims + k.in + ", " + k.out + ", " + k.planArgs + ", unsigned int) const");
            names.push_back(api + "planMany(int, int const*, int, " + k.in + ", int const*, int, int, " + k.out +
                            ", int const*, int, int, " + k.manyArgs + ", unsigned int) const");
            names.push_back(api + "execute(" + p.plan + ", " + k.in + ", " + k.out + ") const");
        }
    }
    return names;
}

TEST(ExportedInterface, EveryMemberOfContextAndGatewayIsInTheDynamicSymbolTable) {
    const auto exported = definedDynamicSymbols(RYN_FFT_LIBRARY_FILE);
    // Stops here with one message, as otherwise each expected name would be reported missing.
    ASSERT_FALSE(exported.empty()) << "nm found no symbols in " << RYN_FFT_LIBRARY_FILE;
    std::vector<std::string> expected = contextMembers();
    const auto gateway = gatewayMembers();
    expected.insert(expected.end(), gateway.begin(), gateway.end());
    for (const std::string& name : expected) EXPECT_EQ(exported.count(name), 1u) << name;
}

}  // namespace
