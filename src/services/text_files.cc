#include "services/text_files.h"

#include "services/run_error.h"

namespace zephalon {

struct TextFiles::Channel {};

TextFiles::TextFiles(DosFileSystem& dos, HostFileSystem& host, FileServiceFlavour flavour)
    : dos_(dos), host_(host), flavour_(flavour) {}
TextFiles::~TextFiles() = default;

void TextFiles::openFile(std::string_view, int, OpenMode) { raise(kFeatureUnavailable); }
bool TextFiles::atEndOfFile(int) { raise(kBadFileNameOrNumber); }
std::string_view TextFiles::readLine(int) { raise(kBadFileNameOrNumber); }
void TextFiles::writeLine(int, std::string_view) { raise(kBadFileNameOrNumber); }
void TextFiles::closeChannel(int) {}
void TextFiles::closeAllChannels() {}
void TextFiles::keepDurable(int) {}
void TextFiles::keepPreviousContent(int) {}
void TextFiles::abandonAllChannels() {}
int TextFiles::openChannelCount() const { return 0; }

}  // namespace zephalon
