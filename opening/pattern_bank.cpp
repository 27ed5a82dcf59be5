// The logo's sixteen 32x32 pictures: fourteen bevelled block-letter glyphs and the two frames
// of the landing puff. The art is kept here one character per pixel so that it can be read and
// edited; it is turned into the four bit planes at compile time.
//
// Legend: '.' 0 transparent, '#' 12 black outline, 'g' 13 grey extrusion,
//         'l' 14 light-grey face, 'W' 15 white highlight.
//
// The letters are lit from the top left: the face carries a white rim along its upper and left
// edges, and the block is extruded four pixels to the right and three down in grey, its slanted
// edges dithered black and grey. Every glyph stands on line 31 and leaves column 31 empty.
// Neighbours in the logo stand 25 pixels apart, so each letter is drawn over the extrusion of
// the one before it and their outlines meet.
#include <array>
#include <cstdint>
#include <string_view>

#include "opening/opening.h"

namespace opening {
namespace {

// Turns pictures drawn as text into the planar bytes of PatternBank, entirely while compiling. A
// static_assert has the rows of kArt measured and their characters looked up by colour_of; encode
// then looks each character up again and spreads its four-bit colour over four bit planes to give
// kBank. The KX98_PB macros finally copy kBank, index by index, into the plain array. The sizes
// below tie these stages together, so a change in the number of pictures has to reach kPictures,
// the bound of PatternBank and the list of macro blocks alike.
constexpr int kSide = 32;
// One plane gives each pixel a single bit, so 32 x 32 pixels take 1024 / 8 = 128 bytes, which is
// 32 lines of four bytes. encode steps by kSide / 8 per line, so the side has to remain a multiple
// of eight; otherwise the division would lose the last pixels of each line.
constexpr int kPlaneBytes = kSide * kSide / 8;
// The planes of a picture follow one another whole and are not interleaved by line: plane 0 fills
// bytes 0 to 127 of the 512, plane 1 bytes 128 to 255, plane 2 bytes 256 to 383 and plane 3 bytes
// 384 to 511. The decoder in the test relies on the same steps of 512 and 128.
constexpr int kPictureBytes = 4 * kPlaneBytes;
// A picture's number is its position in kArt, so inserting or swapping entries changes what an
// index into the bank selects. Listing more pictures than this does not compile. Listing fewer
// leaves value-initialised entries whose rows are empty, and those fail the length check in
// well_formed.
constexpr int kPictures = 16;
// 16 x 512 = 8192 bytes, the last of them at index 8191. A KX98_PB1024 block covers two pictures,
// so eight blocks fill the bank exactly.
constexpr int kBankBytes = kPictures * kPictureBytes;

using Art = std::array<std::string_view, kSide>;

// Colour of one art character; anything outside the legend is not a constant expression, so a
// stray character in the art stops the build.
constexpr int colour_of(char c) {
  // In binary the four visible colours are 1100, 1101, 1110 and 1111. They all set bits 2 and 3,
  // so planes 2 and 3 of a picture come out identical and hold its silhouette, while planes 0 and
  // 1 alone tell outline, grey, light grey and white apart.
  switch (c) {
    case '.':
      // Zero sets no plane bit, so encode leaves the cleared bytes as they are for these pixels.
      // The outline cannot share this number, since the test treats a 0 pixel as not drawn at all.
      return 0;
    case '#':
      // The outline shows up in planes 2 and 3 only and reads as a gap in planes 0 and 1.
      return 12;
    case 'g':
      // Adds plane 0 to the silhouette bits. The two puff pictures contain neither this colour nor
      // the outline, and the layout test holds them to 14 and 15.
      return 13;
    case 'l':
      // Adds plane 1 to the silhouette bits, where the extrusion adds plane 0.
      return 14;
    case 'W':
      // Sets the pixel's bit in all four planes. The legend is case-sensitive: a lower-case 'w'
      // ends in the default branch.
      return 15;
    default:
      // A throw may stand in a constexpr function as long as constant evaluation does not reach
      // it. When a character does lead here, the surrounding expression stops being constant and
      // the compiler rejects it. Nothing is thrown at run time, because both callers are evaluated
      // only during compilation.
      throw "character outside the art legend";
  }
}

// Mistakes surface in two ways: a row of the wrong length makes this return false, while a stray
// character invalidates the evaluation itself through colour_of. Rows need no separate count. Art
// holds exactly 32, so extra ones do not compile and missing ones become empty views, which the
// length check turns down.
constexpr bool well_formed(const Art& art) {
  for (std::string_view row : art) {
    // A view built from a literal does not count the closing null, so a correct row measures 32.
    // The check matters in both directions: encode visits columns 0 to 31 only, so it would
    // silently drop a 33rd character, and with 31 characters it would index past the end of the
    // view.
    if (row.size() != kSide) return false;
    // The returned colour is not needed; the call is made for its failure on an unknown character.
    // The loop may look as if it had no effect, but without it a stray character would first be
    // noticed inside encode, as an error in the initialiser of kBank.
    for (char c : row) colour_of(c);
  }
  // Reached only when all 32 rows have the right length and each of their characters has passed
  // through colour_of.
  return true;
}

// clang-format off
constexpr Art kArt[kPictures] = {
    // 0: T, tall
    {{
        "..#######################.......",
        ".##WWWWWWWWWWWWWWWWWWWWW##......",
        "##WWlllllllllllllllllllll###....",
        "#WWlllllllllllllllllllllll#gg...",
        "#Wllllllllllllllllllllllll#gg#..",
        "##lllllllllllllllllllllll##gggg.",
        ".##lllllllllllllllllllll##gggg#.",
        "..########lllllll########ggggg#.",
        "...#ggggg#Wllllll#gggggggggggg#.",
        "....g#ggg#Wllllll#ggggggggggg#..",
        "......g###Wllllll#gggg#######...",
        ".........#Wllllll#ggg#..........",
        ".........#Wllllll#ggg#..........",
        ".........#Wllllll#ggg#..........",
        ".........#Wllllll#ggg#..........",
        ".........#Wllllll#ggg#..........",
        ".........#Wllllll#ggg#..........",
        ".........#Wllllll#ggg#..........",
        ".........#Wllllll#ggg#..........",
        ".........#Wllllll#ggg#..........",
        ".........#Wllllll#ggg#..........",
        ".........#Wllllll#ggg#..........",
        ".........#Wllllll#ggg#..........",
        ".........#Wllllll#ggg#..........",
        ".........#Wllllll#ggg#..........",
        ".........#Wllllll#ggg#..........",
        ".........##lllll##ggg#..........",
        "..........##lll##gggg#..........",
        "...........#####ggggg#..........",
        "............ggggggggg#..........",
        ".............##ggggg#...........",
        "...............#####............",
    }},
    // 1: u, short
    {{
        "................................",
        "................................",
        "................................",
        "................................",
        "................................",
        "................................",
        "................................",
        "................................",
        "#########.........#########.....",
        "#WWWWWWW##........#WWWWWWW##....",
        "#Wllllll#g##......#Wllllll#g##..",
        "#Wllllll#gggg.....#Wllllll#gggg.",
        "#Wllllll#ggg#.....#Wllllll#ggg#.",
        "#Wllllll#ggg#.....#Wllllll#ggg#.",
        "#Wllllll#ggg#.....#Wllllll#ggg#.",
        "#Wllllll#ggg#.....#Wllllll#ggg#.",
        "#Wllllll#ggg#.....#Wllllll#ggg#.",
        "#Wllllll#ggg#.....#Wllllll#ggg#.",
        "#Wllllll#ggg#.....#Wllllll#ggg#.",
        "#Wllllll##gg#....##Wllllll#ggg#.",
        "#Wlllllll##g#...##WWllllll#ggg#.",
        "#Wllllllll#######WWlllllll#ggg#.",
        "##lllllllllWWWWWWWllllllll#ggg#.",
        ".#Wlllllllllllllllllllllll#ggg#.",
        ".##lllllllllllllllllllllll#ggg#.",
        "..##llllllllllllllllllllll#ggg#.",
        "...##lllllllllllllllllllll#ggg#.",
        "....###lllllllllllllllllll#ggg#.",
        ".....######################ggg#.",
        "......g#gggggggggggggggggggggg#.",
        "........g#gggggggggggggggggggg#.",
        "..........g####################.",
    }},
    // 2: r, short
    {{
        "................................",
        "................................",
        "................................",
        "................................",
        "................................",
        "................................",
        "................................",
        "................................",
        "..#######################.......",
        ".##WWWWWWWWWWWWWWWWWWWWW##......",
        "##WWlllllllllllllllllllll###....",
        "#WWlllllllllllllllllllllll#gg...",
        "#Wllllllllllllllllllllllll#gg#..",
        "#Wllllllllllllllllllllllll#gggg.",
        "#Wllllllllllllllllllllllll#ggg#.",
        "#Wllllll############lllll##ggg#.",
        "#Wllllll#gggggggggg##lll##gggg#.",
        "#Wllllll#ggggggggggg#####ggggg#.",
        "#Wllllll#gggg#########gggggggg#.",
        "#Wllllll#ggg#.........g#ggggg#..",
        "#Wllllll#ggg#...........g####...",
        "#Wllllll#ggg#...................",
        "#Wllllll#ggg#...................",
        "#Wllllll#ggg#...................",
        "#Wllllll#ggg#...................",
        "#Wllllll#ggg#...................",
        "##lllll##ggg#...................",
        ".##lll##gggg#...................",
        "..#####ggggg#...................",
        "...#gggggggg#...................",
        "....g#ggggg#....................",
        "......g####.....................",
    }},
    // 3: b, tall
    {{
        "..#####.........................",
        ".##WWW##........................",
        "##WWlll###......................",
        "#WWlllll#gg.....................",
        "#Wllllll#gg#....................",
        "#Wllllll#gggg...................",
        "#Wllllll#ggg#...................",
        "#Wllllll#ggg#...................",
        "#Wllllll#############...........",
        "#WlllllllWWWWWWWWWWW###.........",
        "#WlllllllllllllllllllW##........",
        "#Wlllllllllllllllllllll###......",
        "#Wllllllllllllllllllllll##g.....",
        "#Wlllllllllllllllllllllll#g#....",
        "#Wlllllll#########lllllll##gg...",
        "#Wllllll##ggggggg##lllllll#gg#..",
        "#Wllllll#ggggggggg#Wllllll#gg#..",
        "#Wllllll#ggggg#####Wllllll#gggg.",
        "#Wllllll#gggg#....#Wllllll#ggg#.",
        "#Wllllll#ggg#.....#Wllllll#ggg#.",
        "#Wllllll#ggg#.....#Wllllll#ggg#.",
        "#Wllllll##gg#....##Wllllll#ggg#.",
        "#Wlllllll#########WWlllll##ggg#.",
        "#WllllllllWWWWWWWWWllllll#gggg#.",
        "#Wllllllllllllllllllllll##gggg#.",
        "#Wlllllllllllllllllllll##ggggg#.",
        "#Wllllllllllllllllllll##ggggg#..",
        "#Wllllllllllllllllll###gggggg#..",
        "#####################ggggggg#...",
        ".#ggggggggggggggggggggggggg#....",
        "..g#ggggggggggggggggggggg##.....",
        "....g####################.......",
    }},
    // 4: o, short
    {{
        "................................",
        "................................",
        "................................",
        "................................",
        "................................",
        "................................",
        "................................",
        "................................",
        "......###############...........",
        "....###WWWWWWWWWWWWW###.........",
        "...##WWWlllllllllllllW##........",
        "..##WWlllllllllllllllll###......",
        ".##WWlllllllllllllllllll##g.....",
        ".#WWlllllllllllllllllllll#g#....",
        "##Wllllll#########lllllll##gg...",
        "#WWlllll##ggggggg##lllllll#gg#..",
        "#Wllllll#ggggggggg#Wllllll#gg#..",
        "#Wllllll#ggggg#####Wllllll#gggg.",
        "#Wllllll#gggg#....#Wllllll#ggg#.",
        "#Wllllll#ggg#.....#Wllllll#ggg#.",
        "#Wllllll#ggg#.....#Wllllll#ggg#.",
        "#Wllllll##gg#....##Wllllll#ggg#.",
        "##lllllll#########WWlllll##ggg#.",
        ".#WlllllllWWWWWWWWWllllll#gggg#.",
        ".##lllllllllllllllllllll##gggg#.",
        "..##lllllllllllllllllll##ggggg#.",
        "...##lllllllllllllllll##ggggg#..",
        "....###lllllllllllll###gggggg#..",
        ".....################ggggggg#...",
        "......g#ggggggggggggggggggg#....",
        "........g#ggggggggggggggg##.....",
        "..........g##############.......",
    }},
    // 5: S, tall
    {{
        ".....###################........",
        "...###WWWWWWWWWWWWWWWWW##.......",
        "..##WWWlllllllllllllllll##g.....",
        ".##WWllllllllllllllllllll#g#....",
        ".#WWlllllllllllllllllllll#ggg...",
        "##Wllll############llllll#ggg#..",
        "#WWllll#gggggggggg#Wllll##ggg#..",
        "#Wlllll#gggggggggg#Wlll##gggg#..",
        "#Wlllll#gggg############ggggg#..",
        "#Wlllll#ggg#.......#ggggggggg#..",
        "#Wlllll#ggg#........#ggggggg#...",
        "#Wlllll###################g#....",
        "#WllllllWWWWWWWWWWWWWWWWW##.....",
        "#Wlllllllllllllllllllllll#g#g...",
        "#Wlllllllllllllllllllllll#ggg#..",
        "#Wlllllllllllllllllllllll#ggg#..",
        "#Wlllllllllllllllllllllll#ggg#..",
        "###################llllll#ggg#..",
        ".#gggggggggggggggg#Wlllll#ggg#..",
        "..#ggggggggggggggg#Wlllll#ggg#..",
        "..######g##########Wlllll#ggg#..",
        ".##WWWW##.........#Wlllll#ggg#..",
        "##WWlll#g#g.......#Wlllll#ggg#..",
        "#WWllll############Wllll##ggg#..",
        "#WllllllWWWWWWWWWWWWllll#gggg#..",
        "#Wlllllllllllllllllllll##gggg#..",
        "##llllllllllllllllllll##ggggg#..",
        ".##lllllllllllllllll###ggggg#...",
        "..###################ggggggg#...",
        "...#ggggggggggggggggggggggg#....",
        "....g#ggggggggggggggggggg##.....",
        "......g##################.......",
    }},
    // 6: f, tall
    {{
        "....####################........",
        "....#WWWWWWWWWWWWWWWWWW##.......",
        "....#Wllllllllllllllllll##g.....",
        "....#Wllllllllllllllllll#gg#....",
        "....#Wllllllllllllllllll#gggg...",
        "....#Wlllllllllllllllll##ggg#...",
        "....#Wlllll#############gggg#...",
        "....#Wlllll#gggggggggggggggg#...",
        "....#Wlllll#gggggggggggggggg#...",
        "..###Wlllll#######g#########....",
        ".##WWWllllllWWWWW##.............",
        "##WWllllllllllllll##g...........",
        "#WWllllllllllllllll#g#..........",
        "##llllllllllllllll##ggg.........",
        ".##llllllllllllll##gggg#........",
        "..###llllll#######ggggg#........",
        "...##Wlllll#ggggggggggg#........",
        "....#Wlllll#gggggggggg#.........",
        "....#Wlllll#gggg######..........",
        "....#Wlllll#ggg#................",
        "....#Wlllll#ggg#................",
        "....#Wlllll#ggg#................",
        "....#Wlllll#ggg#................",
        "....#Wlllll#ggg#................",
        "....#Wlllll#ggg#................",
        "....#Wlllll#ggg#................",
        "....##llll##ggg#................",
        ".....##ll##gggg#................",
        "......####ggggg#................",
        ".......#ggggggg#................",
        "........g#gggg#.................",
        "..........g###..................",
    }},
    // 7: t, short with the stem from line 6
    {{
        "................................",
        "................................",
        "................................",
        "................................",
        "................................",
        "................................",
        "......####......................",
        ".....##WW##.....................",
        "....##WWll##g...................",
        "..###WWllll#########............",
        ".##WWWllllllWWWWWWW##...........",
        "##WWllllllllllllllll##g.........",
        "#WWllllllllllllllllll#g#........",
        "##llllllllllllllllll##ggg.......",
        ".##llllllllllllllll##gggg#......",
        "..###llllll#########ggggg#......",
        "...##Wlllll#ggggggggggggg#......",
        "....#Wlllll#gggggggggggg#.......",
        "....#Wlllll#gggg########........",
        "....#Wlllll#ggg#................",
        "....#Wlllll#ggg#................",
        "....#Wlllll##############.......",
        "....#WllllllWWWWWWWWWWWW##......",
        "....#Wllllllllllllllllll#g##....",
        "....#Wllllllllllllllllll#gggg...",
        "....#Wllllllllllllllllll#ggg#...",
        "....#Wllllllllllllllllll#ggg#...",
        "....#Wllllllllllllllllll#ggg#...",
        "....#####################ggg#...",
        ".....#gggggggggggggggggggggg#...",
        "......g#gggggggggggggggggggg#...",
        "........g####################...",
    }},
    // 8: W, tall
    {{
        "########...........########.....",
        "#WWWWWW#g..........#WWWWWW##....",
        "#Wlllll#g#g........#Wlllll#g##..",
        "##lllll#ggg#.......#Wllll##gggg.",
        ".#Wllll#ggg#.......#Wllll#gggg#.",
        ".#Wllll##gg#......##Wllll#gggg#.",
        ".#Wlllll#gg#.#....#WWllll#gggg#.",
        ".#Wlllll#gg#.#g...#Wlllll#ggg#..",
        ".#Wlllll#ggg##g#g.#Wlllll#ggg#..",
        ".#Wlllll#ggg###gg##Wlllll#ggg#..",
        ".#Wlllll#ggg#W#ggg#Wlllll#ggg#..",
        ".##lllll#gg##W##gg#Wllll##ggg#..",
        "..#Wllll#gg#WWl#gg#Wllll#gggg#..",
        "..#Wllll#g##Wll#gg#Wllll#gggg#..",
        "..#Wllll#g#WWll##g#Wllll#gggg#..",
        "..#Wllll#g#Wllll#g#Wllll#ggg#...",
        "..#Wllll###Wllll###Wllll#ggg#...",
        "..#WlllllWlWlllllWlWllll#ggg#...",
        "..#Wllllllllllllllllllll#ggg#...",
        "..#Wllllllllllllllllllll#ggg#...",
        "..##lllllllllllllllllll##ggg#...",
        "...#Wlllllll###llllllll#gggg#...",
        "...#Wlllllll#g#Wlllllll#gggg#...",
        "...#Wllllll##g##lllllll#gggg#...",
        "...#Wllllll#ggg#Wllllll#ggg#....",
        "...#Wlllll##ggg##llllll#ggg#....",
        "...#Wlllll#ggggg#Wlllll#ggg#....",
        "...#Wllll##ggggg##lllll#ggg#....",
        "...#######ggggg#.#######ggg#....",
        "....gggggggggg#...ggggggggg#....",
        ".....##ggggggg#....##gggggg#....",
        ".......#######.......#######....",
    }},
    // 9: k, tall
    {{
        "..#####.........................",
        ".##WWW##........................",
        "##WWlll###......................",
        "#WWlllll#gg.....................",
        "#Wllllll#gg#....................",
        "#Wllllll#gggg...................",
        "#Wllllll#ggg#...................",
        "#Wllllll#ggg#...................",
        "#Wllllll#ggg#....#########......",
        "#Wllllll#ggg#...##WWWWW##gg.....",
        "#Wllllll#ggg#.###WWlll##ggg#g...",
        "#Wllllll#gggg##WWWlll##gggggg#..",
        "#Wllllll#gg###WWllll##gggggg#...",
        "#Wllllll#g##WWWllll##gggggg#....",
        "#Wllllll###WWlllll##gggggg#.....",
        "#WlllllllWlWllllll#gggggg#......",
        "#Wllllllllllllllll##gggg#.......",
        "#Wlllllllllllllllll#ggg#........",
        "#Wlllllllllllllllll##g#.........",
        "#Wllllllllllllllllll#gg#........",
        "#Wllllllllll###lllll##g#........",
        "#Wllllll#####g#Wlllll#ggg.......",
        "#Wllllll#ggggg#Wlllll##g#.......",
        "#Wllllll#ggggg##llllll#gg#......",
        "#Wllllll#gggg###Wlllll##g#......",
        "#Wllllll#ggg#..##llllll#ggg.....",
        "##lllll##ggg#...#Wlllll##g#.....",
        ".##lll##gggg#...##llllll#gg#....",
        "..#####ggggg#....#########g#....",
        "...#gggggggg#.....ggggggggggg...",
        "....g#ggggg#.......##ggggggg#...",
        "......g####..........#########..",
    }},
    // 10: s, short
    {{
        "................................",
        "................................",
        "................................",
        "................................",
        "................................",
        "................................",
        "................................",
        "................................",
        "...#####################........",
        "..##WWWWWWWWWWWWWWWWWWW##.......",
        ".##WWlllllllllllllllllll##g.....",
        "##WWlllllllllllllllllllll#g#....",
        "#WWllll############lllll##ggg...",
        "#Wlllll#gggggggggg#Wlll##gggg#..",
        "#Wlllll#gggggggggg######ggggg#..",
        "#Wlllll#ggggggggggggggggggggg#..",
        "#Wlllll###################gg#...",
        "#WllllllWWWWWWWWWWWWWWWWW#g#....",
        "#Wlllllllllllllllllllllll#ggg...",
        "#Wlllllllllllllllllllllll#ggg#..",
        "###################llllll#ggg#..",
        ".#gggggggggggggggg#Wlllll#ggg#..",
        "..######gggggggggg#Wlllll#ggg#..",
        ".##WWWW#gggggggggg#Wlllll#ggg#..",
        "##WWlll############Wlllll#ggg#..",
        "#WWlllllWWWWWWWWWWWWllll##ggg#..",
        "##lllllllllllllllllllll##gggg#..",
        ".##lllllllllllllllllll##ggggg#..",
        "..#####################gggggg#..",
        "...#gggggggggggggggggggggggg#...",
        "....g#ggggggggggggggggggggg#....",
        "......g####################.....",
    }},
    // 11: 1, tall and narrow
    {{
        ".......#######..................",
        "......##WWWWW##.................",
        "....###WWlllll##g...............",
        "..###WWWlllllll#g#..............",
        ".##WWWlllllllll#ggg.............",
        "##WWlllllllllll#ggg#............",
        "#WWllllllllllll#ggg#............",
        "#Wlllllllllllll#ggg#............",
        "#Wlllllllllllll#ggg#............",
        "########lllllll#ggg#............",
        "##ggggg#Wllllll#ggg#............",
        ".#ggggg#Wllllll#ggg#............",
        "..g#gg##Wllllll#ggg#............",
        "....g#.#Wllllll#ggg#............",
        ".......#Wllllll#ggg#............",
        ".......#Wllllll#ggg#............",
        ".......#Wllllll#ggg#............",
        ".......#Wllllll#ggg#............",
        ".......#Wllllll#ggg#............",
        ".......#Wllllll#ggg#............",
        ".......#Wllllll#ggg#............",
        ".......#Wllllll#ggg#............",
        "...#####Wllllll#####............",
        "..##WWWWWlllllllWW##............",
        ".##WWllllllllllllll###..........",
        ".#WWllllllllllllllll#gg.........",
        ".##llllllllllllllll##gg#........",
        "..##llllllllllllll##ggggg.......",
        "...################ggggg#.......",
        "....gggggggggggggggggggg#.......",
        ".....##gggggggggggggggg#........",
        ".......################.........",
    }},
    // 12: 9, tall
    {{
        ".....#################..........",
        "...###WWWWWWWWWWWWWWW###........",
        "..##WWWlllllllllllllllW##.......",
        ".##WWlllllllllllllllllll##g.....",
        ".#WWlllllllllllllllllllll#g#....",
        "##Wlllll###########llllll##gg...",
        "#WWllll##ggggggggg#Wllllll#gg#..",
        "#Wlllll#gggggggggg#Wllllll#gg#..",
        "#Wlllll#ggggg######Wllllll#gggg.",
        "#Wlllll#gggg#.....#Wllllll#ggg#.",
        "#Wlllll#ggg#......#Wllllll#ggg#.",
        "#Wlllll##gg#......#Wllllll#ggg#.",
        "##llllll###########Wllllll#ggg#.",
        ".#WllllllWWWWWWWWWWWllllll#ggg#.",
        ".##lllllllllllllllllllllll#ggg#.",
        "..##llllllllllllllllllllll#ggg#.",
        "...###llllllllllllllllllll#ggg#.",
        "....g##############lllllll#ggg#.",
        ".....##ggggggggggg#Wllllll#ggg#.",
        ".......#gggggggggg#Wllllll#ggg#.",
        "..#######g#########Wllllll#ggg#.",
        ".##WWWWW##........#Wllllll#ggg#.",
        "##WWllll###########Wllllll#ggg#.",
        "#WWllllllWWWWWWWWWWWlllll##ggg#.",
        "#Wlllllllllllllllllllllll#gggg#.",
        "#Wllllllllllllllllllllll##gggg#.",
        "#Wlllllllllllllllllllll##ggggg#.",
        "#Wlllllllllllllllllll###ggggg#..",
        "######################ggggggg#..",
        ".#gggggggggggggggggggggggggg#...",
        "..g#gggggggggggggggggggggg##....",
        "....g#####################......",
    }},
    // 13: 8, tall
    {{
        "......###############...........",
        "....###WWWWWWWWWWWWW###.........",
        "...##WWWlllllllllllllW##........",
        "...#WWlllllllllllllllll###......",
        "..##Wlll###########llll##gg.....",
        "..#WWlll#ggggggggg#Wllll#gg#....",
        "..#Wllll#ggggggggg#Wllll#gg#....",
        "..#Wllll#gggg######Wllll#gggg...",
        "..#Wllll#ggg#.....#Wllll#ggg#...",
        "..#Wllll#ggg#.....#Wllll#ggg#...",
        "..##llll###########Wlll##ggg#...",
        "...#WllllWWWWWWWWWWWlll#gggg#...",
        "...#Wllllllllllllllllll#gggg#...",
        "...#Wllllllllllllllllll#gggg#...",
        "..##Wllllllllllllllllll##gg#....",
        ".##WWlllllllllllllllllll##g#....",
        ".#WWlllllllllllllllllllll#g#....",
        "##Wlllll###########llllll##gg...",
        "#WWllll##ggggggggg##llllll#gg#..",
        "#Wlllll#ggggggggggg#Wlllll#gg#..",
        "#Wlllll#ggggg#######Wlllll#gggg.",
        "#Wlllll#gggg#......#Wlllll#ggg#.",
        "#Wlllll#ggg#.......#Wlllll#ggg#.",
        "##lllll##gg#......##Wllll##ggg#.",
        ".#Wlllll###########WWllll#gggg#.",
        ".##llllllWWWWWWWWWWWllll##gggg#.",
        "..##lllllllllllllllllll##ggggg#.",
        "...###lllllllllllllll###ggggg#..",
        "....g#################ggggggg#..",
        ".....##ggggggggggggggggggggg#...",
        ".......##ggggggggggggggggg##....",
        ".........#################......",
    }},
    // 14: landing puff, second (smaller) frame
    {{
        "................................",
        "................................",
        "................................",
        "................................",
        "................................",
        "................................",
        "................................",
        "................................",
        "................................",
        "................................",
        "................................",
        "................................",
        "................................",
        "................................",
        "................................",
        "................................",
        "................................",
        "................................",
        "................................",
        "................................",
        "................................",
        "................................",
        "................................",
        "................................",
        "................................",
        "...................WWW..WW......",
        "................WWWWllWWWllWW...",
        "...............WllllllllllllllW.",
        "..............llllllllllllllll..",
        "...............lllll.llllll.l...",
        ".................l.l..l..l......",
        "................................",
    }},
    // 15: landing puff, first (larger) frame
    {{
        "................................",
        "................................",
        "................................",
        "................................",
        "................................",
        "................................",
        "................................",
        "................................",
        "................................",
        "................................",
        "................................",
        "................................",
        "................................",
        "................................",
        "................................",
        "................................",
        "................................",
        "................................",
        "................................",
        "................................",
        "................................",
        "................................",
        "................................",
        "..............WWWW..............",
        ".........WWW.WWllWW...WWW.......",
        ".......WWlllWWllllllW.WllWW.....",
        ".....WWllllllllllllllWlllllWW...",
        "....WWlllllllllllllllllllllllW..",
        "...WlllllllllllllllllllllllllWW.",
        "...lllllllllllllllllllllllllll..",
        "....lllllllllllllllllllllllll...",
        "......llll.lllllllllll.llll.....",
    }},
};
// clang-format on

constexpr bool all_well_formed() {
  // Stops at the first picture that fails. The result is a bare bool, so a wrong row length is
  // reported without the number of the picture or the row. The reference avoids copying 32 views
  // per picture.
  for (const Art& art : kArt)
    if (!well_formed(art)) return false;
  // This vouches for shape and alphabet only. A glyph that is shifted, open at its edge or off the
  // baseline still gets here; the tests check those rules on the finished bytes.
  return true;
}
// Only a wrong row length produces this message. A character outside the legend makes the
// condition non-constant instead, and the compiler then complains about the throw in colour_of.
static_assert(all_well_formed(), "every picture is 32 rows of 32 legend characters");

// Plane p, line y, byte x/8, most significant bit leftmost.
constexpr std::array<uint8_t, kBankBytes> encode() {
  // The braces clear the bank, which the loops depend on: they only ever OR bits in, so
  // transparent pixels are never written and must already be zero. Reading an uninitialised byte
  // would also not be allowed in a constant expression.
  std::array<uint8_t, kBankBytes> bank{};
  // The loops visit 16 x 32 x 32 = 16384 pixels. Their order does not affect the result, since
  // each combination of picture, line, column and plane owns one bit that no other combination
  // touches. Compilers limit how much work a constant evaluation may do, so adding pictures or
  // more steps per pixel uses up that allowance.
  for (int k = 0; k < kPictures; ++k)
    for (int y = 0; y < kSide; ++y)
      for (int x = 0; x < kSide; ++x) {
        // The indices run picture, row, column, so y comes before x. For example, kArt[0][3][27]
        // is the first 'g' to the right of the T's bar and gives 13. The colour is looked up once
        // here and then serves all four planes.
        const int colour = colour_of(kArt[k][y][x]);
        for (int p = 0; p < 4; ++p)
          if (colour >> p & 1)
            bank[k * kPictureBytes + p * kPlaneBytes + y * (kSide / 8) + x / 8] |=
                static_cast<uint8_t>(0x80 >> (x % 8));
      }
  return bank;
}

// Being constexpr, this forces encode to run in the compiler, and it makes each kBank[i] a
// constant expression that the macros can place in a static initialiser.
constexpr std::array<uint8_t, kBankBytes> kBank = encode();
// PatternBank has to be declared with its bound before this point, because sizeof does not accept
// an array of unknown size. Its elements are single bytes, so sizeof equals the element count. The
// check catches a change to kPictures or kSide that the declared array does not follow.
static_assert(kBankBytes == sizeof PatternBank);

}  // namespace

// The bank must be a plain array of initialised data; the encoded bytes are spelled out into
// its initialiser by index.
#define KX98_PB1(i) kBank[i]
// Each level repeats the one below it, stepping by that level's width, and yields a
// comma-separated list. The parentheses around i matter because the argument arrives as an
// expression such as (0) + 12, to which further offsets are added.
#define KX98_PB4(i) KX98_PB1(i), KX98_PB1((i) + 1), KX98_PB1((i) + 2), KX98_PB1((i) + 3)
// Four groups of four at offsets 0, 4, 8 and 12, which make 16 consecutive elements, or four lines
// of one plane.
#define KX98_PB16(i) KX98_PB4(i), KX98_PB4((i) + 4), KX98_PB4((i) + 8), KX98_PB4((i) + 12)
// The offsets are now multiples of 16, and the result is 64 bytes, half of one plane.
#define KX98_PB64(i) KX98_PB16(i), KX98_PB16((i) + 16), KX98_PB16((i) + 32), KX98_PB16((i) + 48)
// With steps of 64 this spans 256 bytes, which is two whole planes of a picture.
#define KX98_PB256(i) KX98_PB64(i), KX98_PB64((i) + 64), KX98_PB64((i) + 128), KX98_PB64((i) + 192)
// Steps of 256 give 1024 elements. The last one expanded from KX98_PB1024(7168) is 7168 + 768 +
// 192 + 48 + 12 + 3 = 8191, the end of kBank.
#define KX98_PB1024(i) \
  KX98_PB256(i), KX98_PB256((i) + 256), KX98_PB256((i) + 512), KX98_PB256((i) + 768)

const uint8_t PatternBank[16 * 512] = {
    KX98_PB1024(0),    KX98_PB1024(1024), KX98_PB1024(2048), KX98_PB1024(3072),
    KX98_PB1024(4096), KX98_PB1024(5120), KX98_PB1024(6144), KX98_PB1024(7168),
};

#undef KX98_PB1024
#undef KX98_PB256
#undef KX98_PB64
#undef KX98_PB16
#undef KX98_PB4
#undef KX98_PB1

}  // namespace opening
