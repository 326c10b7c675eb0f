// The PostScript document behind the benchmarks' typeset pages.
//
// The words are made up from syllables by a fixed-seed generator, so the
// document is the same on every machine; the layout (justified two-column
// body, headings, a table, figures) is done by the PostScript program itself
// from the fonts' metrics, as a word processor's output would be.
#include "text_document.h"

#include <cstdint>
#include <cstdio>
#include <string>

namespace zv::bench {
namespace {

// xorshift32: a small generator whose sequence is fixed by its seed.
struct Words {
    uint32_t state;

    uint32_t next() {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    }
    uint32_t below(uint32_t n) { return next() % n; }

    std::string word() {
        static const char* const kSyllables[] = {
            "ta", "re", "mon", "ex", "li", "qua", "pro", "ver", "sin", "da", "tor", "ment", "com", "pa",
            "ri", "ble", "tion", "ge", "no", "sta", "ing", "al", "de", "ca", "ther", "in", "pre", "ul",
            "vo", "est", "an", "the", "im", "for", "ly", "con", "ra", "ti", "mis", "ter", "ous", "ad"};
        constexpr uint32_t kCount = sizeof kSyllables / sizeof kSyllables[0];
        // Mostly short words, as in English prose.
        static const uint8_t kSyllablesPerWord[] = {1, 1, 1, 2, 2, 2, 2, 3, 3, 4};
        std::string w;
        for (uint32_t n = kSyllablesPerWord[below(sizeof kSyllablesPerWord)]; n > 0; --n) w += kSyllables[below(kCount)];
        return w;
    }

    // `count` words of prose: sentences of 6 to 25 words with commas, a
    // capital after each full stop, now and then a number.
    std::string prose(uint32_t count) {
        std::string out = "[";
        bool capital = true;
        uint32_t sentenceLeft = 6 + below(20);
        for (uint32_t i = 0; i < count; ++i) {
            std::string w = below(40) == 0 ? std::to_string(below(2000)) : word();
            if (capital && w[0] >= 'a') w[0] = static_cast<char>(w[0] - 'a' + 'A');
            capital = false;
            if (--sentenceLeft == 0 || i + 1 == count) {
                w += '.';
                capital = true;
                sentenceLeft = 6 + below(20);
            } else if (below(9) == 0) {
                w += ',';
            }
            out += '(' + w + ')';
            out += (i % 12 == 11) ? '\n' : ' ';
        }
        return out + "]";
    }

    std::string title(uint32_t count) {
        std::string t;
        for (uint32_t i = 0; i < count; ++i) {
            std::string w = word();
            w[0] = static_cast<char>(w[0] - 'a' + 'A');
            t += (i ? " " : "") + w;
        }
        return '(' + t + ')';
    }
};

// Text flows through "frames" [x top width bottom] in points, one after the
// other; `para` sets a paragraph justified, `heading` a section heading.
// Text that finds no frame left is dropped.
constexpr const char* kProlog = R"PS(%!PS-Adobe-3.0
%%Creator: zvrpak benchmarks
%%BoundingBox: 0 0 595 842
%%Pages: 2
%%EndComments
/ld 12 def
/body { /Times-Roman findfont 10 scalefont setfont /ld 12 def /spacew ( ) stringwidth pop def } def
/italic { /Times-Italic findfont 9.5 scalefont setfont /ld 11.5 def /spacew ( ) stringwidth pop def } def
/setframe { frames exch get aload pop /fb exch def /fw exch def /fy exch def /fx exch def } def
/startframes { /frames exch def /fi 0 def /done false def 0 setframe /fy fy ld sub def } def
/nextline {
  /fy fy ld sub def
  fy fb lt {
    /fi fi 1 add def
    fi frames length lt { fi setframe /fy fy ld sub def } { /done true def } ifelse
  } if
} def
/para { % [words] indent
  /ind exch def /ws exch def /i 0 def /n ws length def /first true def
  {
    i n ge done or { exit } if
    /avail fw first { ind sub } if def
    /j i def /w 0 def
    {
      j n ge { exit } if
      /ww ws j get stringwidth pop def
      /nw j i gt { w spacew add ww add } { ww } ifelse def
      nw avail gt j i gt and { exit } if
      /w nw def /j j 1 add def
    } loop
    /gap j n lt j i sub 1 gt and { avail w sub j i sub 1 sub div spacew add } { spacew } ifelse def
    /x fx first { ind add } if def
    i 1 j 1 sub { ws exch get dup x fy moveto show stringwidth pop x add gap add /x exch def } for
    /first false def /i j def nextline
  } loop
} def
/heading { % string
  done not { fy frames fi get 1 get ld sub lt { nextline } if } if
  done { pop } {
    gsave headcolour /Helvetica-Bold findfont 10.5 scalefont setfont fx fy moveto show grestore
    nextline
  } ifelse
} def
/headcolour { 0 setgray } def
/rule { % x0 y x1 width
  setlinewidth /rx1 exch def /ry exch def /rx0 exch def rx0 ry moveto rx1 ry lineto stroke } def
/runninghead { % title page
  /Helvetica findfont 8 scalefont setfont
  dup stringwidth pop 541 exch sub 800 moveto show
  54 800 moveto show
  54 794 541 0.5 rule
} def
/centred { % string x y
  moveto dup stringwidth pop 2 div neg 0 rmoveto show } def
)PS";

void appendBody(std::string& ps, Words& words, uint32_t sections) {
    for (uint32_t s = 0; s < sections; ++s) {
        ps += "(" + std::to_string(s + 1) + "  " + words.title(2 + words.below(3)).substr(1) + " heading\nbody\n";
        for (uint32_t p = 0, paragraphs = 2 + words.below(3); p < paragraphs; ++p)
            ps += words.prose(60 + words.below(120)) + " 12 para\n";
    }
}

// A table of figures with ruled header and foot, its top left at (x, top).
void appendTable(std::string& ps, Words& words, double x, double top, double width, uint32_t rows) {
    char line[256];
    ps += "/Helvetica-Bold findfont 8 scalefont setfont\n";
    std::snprintf(line, sizeof line, "%.1f %.1f %.1f 1 rule\n", x, top, x + width);
    ps += line;
    const double column = width / 4;
    for (uint32_t c = 0; c < 4; ++c) {
        std::snprintf(line, sizeof line, "%.1f %.1f moveto %s show\n", x + 2 + c * column, top - 10,
                      c == 0 ? "(Item)" : words.title(1).c_str());
        ps += line;
    }
    std::snprintf(line, sizeof line, "%.1f %.1f %.1f 0.5 rule\n/Helvetica findfont 8 scalefont setfont\n", x,
                  top - 13, x + width);
    ps += line;
    for (uint32_t r = 0; r < rows; ++r) {
        const double y = top - 24 - r * 10.5;
        std::snprintf(line, sizeof line, "%.1f %.1f moveto %s show\n", x + 2, y, words.title(1).c_str());
        ps += line;
        for (uint32_t c = 1; c < 4; ++c) {
            std::snprintf(line, sizeof line, "%.1f %.1f moveto (%u.%02u) show\n", x + 2 + c * column, y,
                          words.below(900), words.below(100));
            ps += line;
        }
    }
    std::snprintf(line, sizeof line, "%.1f %.1f %.1f 1 rule\n", x, top - 20 - rows * 10.5, x + width);
    ps += line;
}

void appendFrame(std::string& ps, const Rect& r) {
    char line[128];
    std::snprintf(line, sizeof line, "[%.1f %.1f %.1f %.1f] ", r.x, r.y + r.height, r.width, r.y);
    ps += line;
}

}  // namespace

TextDocument makeTextDocument() {
    Words words{0x2545F491u};
    TextDocument doc;
    std::string& ps = doc.postScript;
    ps = kProlog;
    constexpr double kLeft = 54, kColumn = 234.5, kGutter = 18, kRight = kLeft + 2 * kColumn + kGutter;

    // Page 1: text only, in black.
    ps += "%%Page: 1 1\n" + words.title(4) + " (1) runninghead\n";
    ps += "/Helvetica-Bold findfont 17 scalefont setfont 54 760 moveto " + words.title(5) + " show\n";
    ps += "54 740 moveto " + words.title(4) + " show\n";
    ps += "/Times-Italic findfont 10 scalefont setfont 54 722 moveto " + words.title(6) + " show\n";
    ps += "italic [[54 712 487 640]] startframes " + words.prose(150) + " 0 para\n";
    ps += "54 630 541 0.5 rule\nbody [";
    appendFrame(ps, {kLeft, 60, kColumn, 560});
    appendFrame(ps, {kLeft + kColumn + kGutter, 205, kColumn, 415});
    ps += "] startframes\n";
    appendBody(ps, words, 6);
    appendTable(ps, words, kLeft + kColumn + kGutter, 190, kColumn, 11);
    ps += "/Times-Roman findfont 9 scalefont setfont (1) 297.5 36 centred\nshowpage\n";

    // Page 2: a coloured banner and headings, and two figures left white
    // for photographs (doc.figures).
    ps += "%%Page: 2 2\n" + words.title(4) + " (2) runninghead\n";
    ps += "0.10 0.20 0.45 setrgbcolor 54 770 487 24 rectfill 1 setgray\n";
    ps += "/Helvetica-Bold findfont 15 scalefont setfont 62 777 moveto " + words.title(5) + " show 0 setgray\n";
    doc.figures[0] = {kLeft, 520, kRight - kLeft, 240};
    doc.figures[1] = {kLeft + kColumn + kGutter, 110, kColumn, 180};
    ps += "/Helvetica-Oblique findfont 8 scalefont setfont 54 508 moveto " + words.title(9) + " show\n";
    ps += "306.5 98 moveto " + words.title(6) + " show\n";
    ps += "/headcolour { 0.55 0.08 0.10 setrgbcolor } def\nbody [";
    appendFrame(ps, {kLeft, 60, kColumn, 435});
    appendFrame(ps, {kLeft + kColumn + kGutter, 300, kColumn, 195});
    ps += "] startframes\n";
    appendBody(ps, words, 6);
    ps += "/Times-Roman findfont 9 scalefont setfont (2) 297.5 36 centred\nshowpage\n%%EOF\n";
    return doc;
}

}  // namespace zv::bench
