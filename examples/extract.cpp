// extract.cpp - lists a ZIP archive and extracts it below a folder with the abzip library, asking
// for the password of encrypted entries on standard input.
//
//   extract ARCHIVE FOLDER
#include <abzip/abzip.h>

#include <cstdio>
#include <iostream>
#include <string>

namespace {

const char* EncryptionName(abzip::Encryption encryption) {
  switch (encryption) {
    case abzip::Encryption::None: return "-";
    case abzip::Encryption::Traditional: return "ZipCrypto";
    case abzip::Encryption::Aes128: return "AES-128";
    case abzip::Encryption::Aes192: return "AES-192";
    case abzip::Encryption::Aes256: return "AES-256";
  }
  return "?";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: extract ARCHIVE FOLDER\n";
    return 2;
  }
  // abzip/config.h says which library this is built against, and what it can do.
  std::printf("abzip %s (%d)%s\n", ABZIP_VERSION_STRING, ABZIP_VERSION_NUMBER,
              ABZIP_HAS_LIBRARY_METHODS ? ", with BZip2, LZMA, XZ, Zstandard and AES" : "");
  try {
    abzip::Archive archive = abzip::Archive::open(argv[1]);
    for (const abzip::Entry& entry : archive)
      std::printf("%10llu  %-8s %-9s %s\n", static_cast<unsigned long long>(entry.size), entry.method_name.c_str(),
                  EncryptionName(entry.encryption), entry.name.c_str());

    archive.set_password_callback([](const abzip::Entry& entry, int attempt) {
      std::cerr << "password for " << entry.name << (attempt > 1 ? " (again)" : "") << ": ";
      std::string answer;
      std::getline(std::cin, answer);
      return answer;
    });
    abzip::ExtractAllOptions options;
    options.on_failure = [](const abzip::Error& error) { std::cerr << "extract: " << error.what() << '\n'; };
    const abzip::ExtractSummary summary = archive.extract_all(argv[2], options);
    std::printf("%zu file(s), %zu folder(s) extracted, %zu failed\n", summary.files, summary.folders, summary.failed);
    return summary.failed == 0 ? 0 : 1;
  } catch (const abzip::Error& error) {
    std::cerr << "extract: " << error.what() << '\n';
    return 2;
  }
}
