// Every text of a list in a built library, verbatim: as 8-bit text or as a
// UTF-16 literal (QStringLiteral, u"..."). Lines starting with "#" are
// comments; "\n" in a line is a line end.
//   quoted_texts LIST LIBRARY
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

namespace {

std::string unescaped(const std::string& line)
{
    std::string out;
    for (size_t i = 0; i < line.size(); ++i) {
        if (line[i] == '\\' && i + 1 < line.size() && line[i + 1] == 'n') {
            out += '\n';
            ++i;
        } else {
            out += line[i];
        }
    }
    return out;
}

std::string utf16(const std::string& ascii)
{
    std::string out;
    for (char c : ascii) {
        out += c;
        out += '\0';
    }
    return out;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: quoted_texts LIST LIBRARY\n");
        return 2;
    }
    std::ifstream list(argv[1]);
    std::ifstream library(argv[2], std::ios::binary);
    if (!list || !library) {
        std::printf("FAIL: cannot read %s\n", !list ? argv[1] : argv[2]);
        return 1;
    }
    const std::string bytes((std::istreambuf_iterator<char>(library)), std::istreambuf_iterator<char>());
    int texts = 0, missing = 0;
    for (std::string line; std::getline(list, line);) {
        if (line.empty() || line[0] == '#')
            continue;
        ++texts;
        const std::string text = unescaped(line);
        if (bytes.find(text) == std::string::npos && bytes.find(utf16(text)) == std::string::npos) {
            std::printf("FAIL: not in %s: \"%s\"\n", argv[2], line.c_str());
            ++missing;
        }
    }
    std::printf("%d of %d texts of %s in %s\n", texts - missing, texts, argv[1], argv[2]);
    return missing ? 1 : 0;
}
