// The shape kinds end to end through shape_probe: points set as while
// drawing, then drags, moves and flips as the view makes them.
#include "tests/support/shapeprobe.h"

#include <gtest/gtest.h>

namespace {

// Drives shape_probe with command lines and compares what it prints with expected values. A
// ProbeCase carries a test name, the arguments and the output pieces looked for; the arguments
// give a kind and its points, then optional drags, moves, flips and hit tests. One test covers
// command lines that must work, the other those that must be refused. Because values are compared
// as printed text with seven decimals, a small change in the arithmetic of a shape can show up
// here.
class ShapesProbe : public ::testing::TestWithParam<ProbeCase> {};

} // namespace

// Runs once per table entry below, and the entry's name becomes part of the test name, so names
// must be unique and made of letters, digits and underscores.
TEST_P(ShapesProbe, PrintsTheKindsValues)
{
    expectProbeOutput(GetParam());
}

// Expected values follow the shapes' own arithmetic: the circle of radius 50 has perimeter
// 314.1592600, which is 100 times 3.1415926, so a longer pi would alter the text. Measures stay in
// pixels while labels are converted: distance 200 reads 20.00 mm in "two_circles_mm". Edits stop
// at the image: in "three_point_two_circles_drag" handle 7 is the second circle's centre, (250,
// 50); dragging it to (290, 60) asks for (40, 10), but the point at x = 300 may go no further than
// 320, so the circle moves by (20, 10).
INSTANTIATE_TEST_SUITE_P(
    Kinds, ShapesProbe,
    ::testing::Values(
        ProbeCase{"circle",
                  "--kind 14 --pts 100,100 130,140 --hit 153,100 110,110",
                  {"diameter=100.0000000", "perimeter=314.1592600", "area=7853.9815000",
                   "draw=50.0000000,50.0000000 100.0000000x100.0000000", "label0=\" d = 100.00 px \"",
                   "hit(153,100)=1", "hit(110,110)=0"}},
        ProbeCase{"three_point_circle",
                  "--kind 16 --pts 0,0 100,0 0,100",
                  {"diameter=141.4213562", "perimeter=444.2882862", "root=0.0000000,0.0000000",
                   "handles=0.0000000,0.0000000 100.0000000,0.0000000 0.0000000,100.0000000 50.0000000,50.0000000"}},
        ProbeCase{"annulus_centre_drag",
                  "--kind 18 --pts 100,100 130,140 100,180 --drag 0:110,100",
                  {"pts=110.0000000,100.0000000 130.0000000,140.0000000 100.0000000,180.0000000",
                   "diameter=89.4427191", "label1=\" d1 = 89.44 px \""}},
        ProbeCase{"two_circles_mm",
                  "--kind 19 --pts 100,100 130,140 300,100 300,130 --res 10000 --unit mm --show 0xC0",
                  {"diameter=100.0000000", "diameter2=60.0000000", "distance=200.0000000",
                   "center=190.0000000,100.0000000", "label0=\" D = 20.00 mm \"", "label1=\" d2 = 6.00 mm \"",
                   "label2=\" d1 = 10.00 mm \""}},
        ProbeCase{"three_point_two_circles_drag",
                  "--kind 20 --img 320x240 --pts 0,0 100,0 0,100 200,0 300,0 200,100 --drag 7:290,60",
                  {"pts=0.0000000,0.0000000 100.0000000,0.0000000 0.0000000,100.0000000 220.0000000,10.0000000 "
                   "320.0000000,10.0000000 220.0000000,110.0000000",
                   "dist=50.0000000,50.0000000 270.0000000,60.0000000", "diameter2=141.4213562"}},
        ProbeCase{"arc",
                  "--kind 21 --pts 130,60 100,150 70,60 --show 0xA8",
                  {"angle=286.2602065", "diameter=100.0000000", "length=249.8091518",
                   "draw=50.0000000,60.0000000 100.0000000x90.0000000", "label0=\" L = 249.81 px \""}},
        ProbeCase{"angle",
                  "--kind 8 --pts 200,100 100,100 200,200 --hit 150,103 180,140",
                  {"angle=45.0000008", "root=100.0000000,100.0000000", "label0=\" 45.00° \"", "hit(150,103)=1",
                   "hit(180,140)=0"}},
        ProbeCase{"four_point_angle",
                  "--kind 9 --pts 0,100 100,100 200,200 200,120 --hit 150,100",
                  {"angle=90.0000015", "root=0.0000000,100.0000000", "hit(150,100)=1"}},
        ProbeCase{"arrow_flipped",
                  "--kind 6 --img 641x481 --pts 0,0 100,0 --hflip",
                  {"pts=640.0000000,0.0000000 540.0000000,0.0000000",
                   "extern=564.0000000,15.8400000 564.0000000,-15.8400000", "length=100.0000000"}},
        ProbeCase{"point",
                  "--kind 7 --pts 100,100 --res 1000 --unit mm --hit 106,106 107,100",
                  {"draw=94.0000000,94.0000000 12.0000000x12.0000000", "label0=\" (100.00,100.00) mm \"",
                   "hit(106,106)=1", "hit(107,100)=0"}},
        ProbeCase{"text_corner_drag",
                  "--kind 22 --text Note --pts 100,50 200,150 --drag 0:250,20",
                  {"pts=250.0000000,20.0000000 200.0000000,150.0000000",
                   "draw=200.0000000,20.0000000 50.0000000x130.0000000", "text=\"Note\""}},
        ProbeCase{"scale_bar_moved_to_the_edge",
                  "--kind 23 --length 100 --img 640x480 --pts 320,240 --move -400,0",
                  {"pts=0.0000000,240.0000000", "handles=",
                   "extern=-50.0000000,228.0000000 -50.0000000,252.0000000 50.0000000,228.0000000 50.0000000,252.0000000",
                   "label0=\" 100 px \""}},
        ProbeCase{"rectangle_edge_drag",
                  "--kind 0 --pts 200,20 300,70 --drag 6:150,45",
                  {"pts=200.0000000,20.0000000 150.0000000,70.0000000", "length=50.0000000", "width=50.0000000",
                   "label1=\" L = 50.00 px \""}},
        ProbeCase{"flat_ellipse",
                  "--kind 1 --pts 0,0 10,100 --show 0",
                  {"perimeter=203.1963570", "area=785.3981500"}},
        ProbeCase{"polygon",
                  "--kind 2 --pts 0,0 100,0 100,50 0,50 --hit 0,25 50,25",
                  {"perimeter=300.0000000", "area=5000.0000000", "hit(0,25)=1", "hit(50,25)=0"}},
        ProbeCase{"curve_not_dragged",
                  "--kind 17 --pts 0,0 30,40 30,100 --drag 0:5,5",
                  {"pts=0.0000000,0.0000000 30.0000000,40.0000000 30.0000000,100.0000000", "length=110.0000000",
                   "handles=0.0000000,0.0000000 30.0000000,100.0000000"}},
        ProbeCase{"parallel_slide",
                  "--kind 10 --pts 0,10 100,10 20,40 90,70 --drag 2:50,80 --hit 50,25",
                  {"pts=0.0000000,10.0000000 100.0000000,10.0000000 50.0000000,40.0000000 90.0000000,40.0000000",
                   "distance=30.0000000", "root=50.0000000,25.0000000", "hit(50,25)=1"}},
        ProbeCase{"two_parallels",
                  "--kind 11 --pts 0,0 200,0 200,20 0,20 0,100 200,100 0,140 200,140",
                  {"distance=110.0000000", "extern=0.0000000,10.0000000 200.0000000,10.0000000 0.0000000,120.0000000 "
                                           "200.0000000,120.0000000"}},
        ProbeCase{"vertical",
                  "--kind 12 --pts 50,0 50,100 80,150",
                  {"distance=30.0000000", "dist=50.0000000,150.0000000 80.0000000,150.0000000"}},
        ProbeCase{"four_point_vertical_slide",
                  "--kind 13 --pts 0,0 100,0 40,10 70,60 --drag 2:90,30",
                  {"pts=0.0000000,0.0000000 100.0000000,0.0000000 40.0000000,30.0000000 40.0000000,60.0000000",
                   "length=100.0000000", "length2=30.0000000", "label0=\" L2 = 30.00 px \""}},
        ProbeCase{"calibration_line",
                  "--kind 24 --pts 100,200 400,200 --res 1000 --unit mm",
                  {"length=300.0000000", "label0=\"300.00 px\"",
                   "extern=100.0000000,230.0000000 100.0000000,170.0000000 400.0000000,230.0000000 "
                   "400.0000000,170.0000000"}},
        ProbeCase{"one_point_of_many",
                  "--kind 20 --pts 5,5",
                  {"diameter=-1.0000000", "distance=-1.0000000", "handles=5.0000000,5.0000000", "dist="}}),
    [](auto const& info) { return std::string(info.param.name); });

// Covers arguments the probe has to turn down instead of ignoring or replacing them with a
// default, since a mistyped case would otherwise measure something other than what it names.
TEST(ShapesProbeErrors, ExtrasNeedTheirKinds)
{
    // In order: a length for kind 22, which takes a text, while the scale bar of kind 23 is the
    // one given a length above; a negative length; a label mask that is not a number; and --text
    // as the last word, with no value after it.
    for (const char* args : {"--kind 22 --length 10 --pts 1,1", "--kind 23 --length -1 --pts 1,1",
                             "--kind 14 --show x --pts 1,1", "--kind 22 --text"}) {
        // A fatal failure inside a helper leaves just the helper, so without this wrapper the loop
        // would go on to the next arguments; with it the test ends at the first command line that
        // fails the check.
        ASSERT_NO_FATAL_FAILURE(expectProbeRejects(args));
    }
}
