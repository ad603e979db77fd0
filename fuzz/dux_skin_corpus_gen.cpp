// Writes the seed corpora of the skin package and skin description fuzzers from the
// fixture writers the tests use.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "videoplayer/tests/skin_text_writer.h"
#include "videoplayer/tests/zip_writer.h"

namespace {

void Seed(const std::filesystem::path& dir, const std::string& name, const std::string& bytes) {
  // Creates the folder and any missing parents before writing.
  std::filesystem::create_directories(dir);
  // The temporary stream is flushed and closed at the end of this statement. Write failures go
  // unreported.
  std::ofstream(dir / name, std::ios::binary) << bytes;
}

// The last line wraps a button element in a CDATA section, markup the reader is not meant to
// parse.
const char kControls[] =
    "  <button id=\"play\" position=\"10,10,60,40\" image=\"img\\play.bmp\"/>\n"
    "  <slider id=\"control_position\" position=\"0,200,480,220\" margin=\"4,0,4,0\" vert=\"false\" "
    "thumb_image=\"t.bmp\" bar_image=\"b.bmp\" fill_image=\"f.bmp\"/>\n"
    "  <label id=\"time\" color=\"#FFFFFF\" bkcolor=\"#000000\" value=\"00:00\" font_name=\"Face\" font_size=\"18\"/>\n"
    "  <listctrl id=\"list\" focuscolor=\"#FF8000\" thumb_image=\"t.bmp\" activeditem_image=\"a.bmp\"/>\n"
    "  <bitmap id=\"browser_battery\" margin=\"2,2,2,2\" image=\"bat.bmp\" main_image=\"fill.bmp\"/>\n"
    "  <misc id=\"Overlay\" alpha_range=\"0,10,255,50\" main_hide=\"1\"/>\n"
    "  <misc id=\"KeyMap\" vkey13=\"27\" PLAY=\"A\"/>\n"
    "  <misc id=\"UsedString\" MyVideos=\"My\\r\\nVideos\"/>\n"
    "  <![CDATA[ <button id=\"hidden\"/> ]]>\n";

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s CORPUS_ROOT\n", argv[0]);
    return 2;
  }
  const std::filesystem::path root = argv[1];
  const std::string page = skinfx::DescriptionFile(kControls);

  const auto skin = root / "skin";
  Seed(skin, "page", page);
  // The same page with a trailing, unfinished "<".
  Seed(skin, "odd", page + "<");
  // A label before main, main with an empty image, and a button without an id.
  Seed(skin, "before_main", skinfx::Utf16File("<PLAYER_SKIN version=\"1\"><player_window><label id=\"x\"/>"
                                              "<main image=\"\"/><button/></player_window></PLAYER_SKIN>"));

  using namespace zipfx;
  const auto zip = root / "zip";
  // Holds the same description stored and deflated, plus a repetitive bitmap member.
  Seed(zip, "package", Build({Stored("browser.xml", page), Deflated("browser.xml4", page),
                              Deflated("img/Play.bmp", std::string(600, 'p'))}));
  Seed(zip, "empty", Build(std::vector<Member>{}));
  Member descriptor = Deflated("d", page);
  // Sets the data-descriptor flag on this member.
  descriptor.dataDescriptor = true;
  Member method12 = Stored("m", "data");
  // A method number other than the stored and deflated ones the other members use.
  method12.method = 12;
  Seed(zip, "odd_members", Build({descriptor, method12}));
  return 0;
}
