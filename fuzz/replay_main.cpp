// Feeds committed inputs through a fuzz target once each, in name order, without a fuzzer:
// the test build replays every corpus this way, so an input that once crashed stays fixed.
// Arguments are files or folders (each file of a folder is one input).
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);

namespace fs = std::filesystem;

int main(int argc, char **argv)
{
    std::vector<fs::path> inputs;
    for (int i = 1; i < argc; ++i)
    {
        fs::path arg(argv[i]);
        if (fs::is_directory(arg))
        {
            for (const fs::directory_entry &e : fs::directory_iterator(arg))
                if (e.is_regular_file())
                    inputs.push_back(e.path());
        }
        else if (fs::is_regular_file(arg))
            inputs.push_back(arg);
        else
        {
            fprintf(stderr, "no such input: %s\n", argv[i]);
            return 2;
        }
    }
    if (inputs.empty())
    {
        // A corpus that went missing must not pass as replayed.
        fprintf(stderr, "no inputs to replay\n");
        return 2;
    }
    std::sort(inputs.begin(), inputs.end());

    for (const fs::path &p : inputs)
    {
        std::ifstream in(p, std::ios::binary);
        std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (!in.good() && !in.eof())
        {
            fprintf(stderr, "cannot read %s\n", p.c_str());
            return 2;
        }
        fprintf(stderr, "replaying %s (%zu bytes)\n", p.c_str(), bytes.size());
        // The fuzzer never hands a target a null pointer for empty input; neither do we.
        static const uint8_t empty = 0;
        LLVMFuzzerTestOneInput(bytes.empty() ? &empty : bytes.data(), bytes.size());
    }
    printf("replayed %zu inputs\n", inputs.size());
    return 0;
}
