// kc_pack_catalogues: appends the message catalogues to a program file as its catalogue
// container, at build time.
//
//   kc_pack_catalogues <program file> <code>=<catalogue.mo> ...
//
// Each catalogue is stored as "locale\<code>\lc_messages\default.mo", in the order given,
// with 256-byte table entries. A container the program file already carries (from an
// earlier run on the same file) is replaced, so running the tool twice is harmless.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "i18n/CarriedCatalogues.h"

namespace {

bool ReadFile(const std::filesystem::path& path, std::string& out)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

int Fail(const std::string& message)
{
    std::cerr << "kc_pack_catalogues: " << message << '\n';
    return 1;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3)
        return Fail("usage: kc_pack_catalogues <program file> <code>=<catalogue.mo> ...");
    const std::filesystem::path program = argv[1];
    std::string image;
    if (!ReadFile(program, image))
        return Fail("cannot read " + program.string());
    if (const auto begin = kc::gettext::CatalogueContainer::BeginMarkerPosition(image))
        image.resize(static_cast<std::size_t>(*begin));

    std::vector<kc::gettext::PackedFile> files;
    for (int i = 2; i < argc; ++i) {
        const std::string arg = argv[i];
        const std::size_t eq = arg.find('=');
        if (eq == 0 || eq == std::string::npos)
            return Fail("expected <code>=<catalogue.mo>, got " + arg);
        kc::gettext::PackedFile file;
        file.name = kc::CarriedCatalogueName(arg.substr(0, eq));
        if (!ReadFile(arg.substr(eq + 1), file.data))
            return Fail("cannot read " + arg.substr(eq + 1));
        files.push_back(std::move(file));
    }

    std::string container;
    try {
        container = kc::gettext::BuildContainer(files);
    } catch (const std::exception& e) {
        return Fail(e.what());
    }

    // Write beside the program and rename over it, so a failure never leaves half a file.
    const std::filesystem::path temp = program.string() + ".packing";
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out.write(image.data(), static_cast<std::streamsize>(image.size()));
        out.write(container.data(), static_cast<std::streamsize>(container.size()));
        if (!out.flush())
            return Fail("cannot write " + temp.string());
    }
    std::error_code ec;
    std::filesystem::rename(temp, program, ec);
    if (ec)
        return Fail("cannot replace " + program.string() + ": " + ec.message());
    std::cout << "kc_pack_catalogues: " << files.size() << " catalogues appended to " << program.string() << '\n';
    return 0;
}
