// Stand-in for the layout-document SDK's package: our own container format,
// used by the secure-mail code only as a box for files and a few texts.
//
// A package is a zip file (libzip) holding:
//   "OFD.xml"            <Package version="1"> with <Metadata><Item key="K">V</Item>...</Metadata>
//                        and <Attachments><Attachment name="N" entry="Attachs/0000" size="S"/>...
//                        </Attachments>; texts are UTF-8.
//   "Doc_0/Document.xml" an empty document (the package has no pages).
//   "Attachs/NNNN"       the bytes of attachment NNNN, in the order they were added.
// Names are stored as given; a reader must not use them as paths unchecked.
// What it does not do: pages, layout, signatures or any other document content.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

struct zip;

namespace layoutdoc {

struct PackageAttachment
{
    std::string name; // UTF-8, as given when added
    std::string entry;
    uint64_t size = 0;
};

class PackageWriter
{
public:
    PackageWriter() = default;
    ~PackageWriter();
    PackageWriter(const PackageWriter&) = delete;
    PackageWriter& operator=(const PackageWriter&) = delete;

    // Starts a new package at path (replacing a file there).
    bool Create(const std::string& path);
    void SetMetadata(const std::string& key, const std::string& value);
    // Adds the file's bytes under name; false when the file cannot be read.
    bool Append(const std::string& filePath, const std::string& name);
    // Writes the package; false when writing fails.
    bool Close();

private:
    zip* m_zip = nullptr;
    std::vector<std::pair<std::string, std::string>> m_metadata;
    std::vector<PackageAttachment> m_attachments;
};

class PackageReader
{
public:
    PackageReader() = default;
    ~PackageReader();
    PackageReader(const PackageReader&) = delete;
    PackageReader& operator=(const PackageReader&) = delete;

    // False when the file is not a readable package.
    bool Open(const std::string& path);
    bool Metadata(const std::string& key, std::string& value) const;
    const std::vector<PackageAttachment>& Attachments() const { return m_attachments; }
    // Writes attachment index to targetPath; false on any failure.
    bool Save(size_t index, const std::string& targetPath) const;

private:
    zip* m_zip = nullptr;
    std::map<std::string, std::string> m_metadata;
    std::vector<PackageAttachment> m_attachments;
};

} // namespace layoutdoc
