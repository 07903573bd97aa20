// Draws car.bmp, the picture in the middle of the console's direction pad: a top view of
// the car, nose up, 480 x 480 pixels, 24 bits per pixel, uncompressed, no colour table.
// Usage: korvala_makecarbmp OUTPUT
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace {

constexpr int kSize = 480;
constexpr int kRowBytes = kSize * 3;  // already a multiple of 4
constexpr int kPixelBytes = kRowBytes * kSize;
constexpr int kHeaderBytes = 14 + 40;

struct Colour {
    double r, g, b;
};

// A rounded rectangle given by its centre, half extents and corner radius.
struct Shape {
    double cx, cy, hx, hy, radius;
    Colour colour;

    bool Contains(double x, double y) const
    {
        const double qx = std::fabs(x - cx) - (hx - radius);
        const double qy = std::fabs(y - cy) - (hy - radius);
        const double outside = std::hypot(std::max(qx, 0.0), std::max(qy, 0.0));
        const double inside = std::min(std::max(qx, qy), 0.0);
        return outside + inside - radius <= 0.0;
    }
};

constexpr Colour kGround{0.85, 0.86, 0.83};
constexpr Colour kShadow{0.62, 0.63, 0.60};
constexpr Colour kTyre{0.11, 0.11, 0.12};
constexpr Colour kRim{0.55, 0.56, 0.58};
constexpr Colour kOutline{0.45, 0.05, 0.08};
constexpr Colour kBody{0.80, 0.12, 0.16};
constexpr Colour kRoof{0.70, 0.09, 0.13};
constexpr Colour kGlass{0.16, 0.23, 0.31};
constexpr Colour kGlassShine{0.36, 0.46, 0.56};
constexpr Colour kStripe{0.95, 0.95, 0.93};
constexpr Colour kHeadlight{1.00, 0.96, 0.70};
constexpr Colour kTailLight{1.00, 0.22, 0.20};

// Painted in this order, each over the ones before.
const std::vector<Shape>& Scene()
{
    static const std::vector<Shape> scene = {
        {250, 250, 104, 214, 64, kShadow},
        // tyres and rims
        {138, 135, 22, 42, 8, kTyre},
        {342, 135, 22, 42, 8, kTyre},
        {138, 345, 22, 42, 8, kTyre},
        {342, 345, 22, 42, 8, kTyre},
        {132, 135, 6, 28, 3, kRim},
        {348, 135, 6, 28, 3, kRim},
        {132, 345, 6, 28, 3, kRim},
        {348, 345, 6, 28, 3, kRim},
        // mirrors
        {140, 190, 16, 9, 4, kOutline},
        {340, 190, 16, 9, 4, kOutline},
        // body
        {240, 240, 100, 210, 64, kOutline},
        {240, 240, 94, 204, 58, kBody},
        // stripes on bonnet and boot
        {240, 90, 12, 52, 2, kStripe},
        {240, 405, 12, 30, 2, kStripe},
        // windscreen, roof, rear window
        {240, 170, 78, 34, 20, kGlass},
        {210, 165, 22, 16, 6, kGlassShine},
        {240, 262, 72, 62, 18, kRoof},
        {240, 352, 70, 22, 14, kGlass},
        // lights
        {184, 54, 24, 10, 8, kHeadlight},
        {296, 54, 24, 10, 8, kHeadlight},
        {180, 436, 24, 7, 5, kTailLight},
        {300, 436, 24, 7, 5, kTailLight},
    };
    return scene;
}

Colour Sample(double x, double y)
{
    Colour c = kGround;
    for (const Shape& s : Scene())
        if (s.Contains(x, y))
            c = s.colour;
    return c;
}

void Put16(std::uint8_t* p, std::uint16_t v)
{
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}

void Put32(std::uint8_t* p, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT\n", argv[0]);
        return 2;
    }

    std::vector<std::uint8_t> file(kHeaderBytes + kPixelBytes);
    std::uint8_t* h = file.data();
    h[0] = 'B';
    h[1] = 'M';
    Put32(h + 2, static_cast<std::uint32_t>(file.size()));
    Put32(h + 10, kHeaderBytes);  // pixels follow the headers directly
    Put32(h + 14, 40);            // size of the info header
    Put32(h + 18, kSize);         // width
    Put32(h + 22, kSize);         // height, positive: bottom row first
    Put16(h + 26, 1);             // planes
    Put16(h + 28, 24);            // bits per pixel
    Put32(h + 30, 0);             // uncompressed
    Put32(h + 34, kPixelBytes);
    Put32(h + 38, 3780);  // 96 dots per inch
    Put32(h + 42, 3780);
    Put32(h + 46, 0);  // no colour table
    Put32(h + 50, 0);

    constexpr int kGrid = 3;  // samples per pixel along each axis
    for (int y = 0; y < kSize; ++y) {
        std::uint8_t* row = file.data() + kHeaderBytes + (kSize - 1 - y) * kRowBytes;
        for (int x = 0; x < kSize; ++x) {
            Colour sum{0, 0, 0};
            for (int sy = 0; sy < kGrid; ++sy)
                for (int sx = 0; sx < kGrid; ++sx) {
                    const Colour c = Sample(x + (sx + 0.5) / kGrid, y + (sy + 0.5) / kGrid);
                    sum.r += c.r;
                    sum.g += c.g;
                    sum.b += c.b;
                }
            const double n = kGrid * kGrid;
            row[3 * x + 0] = static_cast<std::uint8_t>(std::lround(sum.b / n * 255));
            row[3 * x + 1] = static_cast<std::uint8_t>(std::lround(sum.g / n * 255));
            row[3 * x + 2] = static_cast<std::uint8_t>(std::lround(sum.r / n * 255));
        }
    }

    std::FILE* out = std::fopen(argv[1], "wb");
    if (!out) {
        std::perror(argv[1]);
        return 1;
    }
    const bool written = std::fwrite(file.data(), 1, file.size(), out) == file.size();
    if (std::fclose(out) != 0 || !written) {
        std::perror(argv[1]);
        return 1;
    }
    return 0;
}
