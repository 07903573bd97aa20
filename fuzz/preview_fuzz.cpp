// Preview reading: a file image read by the car either is refused or gives a file whose
// groups keep their limits; its route drawn as SVG is always a well-formed XML document.
#include <QByteArray>
#include <QXmlStreamReader>
#include <vector>

#include "car/preview.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::uint32_t flags = fuzz::Take(data, size, 1);
    const bool program = flags & 1;
    std::vector<std::uint8_t> image(data, data + size);
    if (flags & 2)  // the exact size, so the checks behind it are reached
        image.resize(program ? car::kProgramFileBytes : car::kGroupFileBytes,
                     static_cast<std::uint8_t>(flags >> 2));
    const std::string path = fuzz::Folder() + (program ? "/f.rmc" : "/f.grp");
    fuzz::WriteFile(path, image.data(), image.size());

    car::PreviewFile file;
    file.name = "untouched";
    std::string error;
    if (!car::ReadPreviewFile(path, &file, &error)) {
        FUZZ_CHECK(!error.empty());
        FUZZ_CHECK(file.name == "untouched");
        return 0;
    }
    FUZZ_CHECK(file.program == program);
    FUZZ_CHECK(file.groups.size() <= (program ? car::kProgramSlots : 1));
    for (const car::PreviewGroup& g : file.groups)
        FUZZ_CHECK(g.steps.size() <= car::kGroupSlots);

    const route::Route route = car::PreviewRoute(file);
    QXmlStreamReader reader(QByteArray::fromStdString(route::RouteSvg(route, file.name)));
    while (!reader.atEnd())
        reader.readNext();
    FUZZ_CHECK(!reader.hasError());
    return 0;
}
