#pragma once

// Database texts of the tests' own (kept out of the test's source, which moc reads).

// A vehicle's engine and dashboard: both byte orders, a signed signal with an offset, a value
// table by name, an extended identifier with a float, Vector's pseudo-message of unplaced
// signals, a plainly multiplexed message, comments over two lines, the cycle time.
inline const char* const vehicle_text = R"dbc(VERSION ""

NS_ :
    NS_DESC_
    CM_

BS_:

BU_: Engine Dash

VAL_TABLE_ Gears 0 "P" 1 "R" 2 "N" 3 "D" ;

BO_ 291 EngineData: 8 Engine
 SG_ Speed : 0|16@1+ (0.01,0) [0|655.35] "km/h" Dash
 SG_ Temp : 23|8@0- (1,-40) [-40|215] "degC" Dash,Engine
 SG_ Gear : 24|2@1+ (1,0) [0|3] "" Dash

BO_ 2566844672 Extended: 8 Engine
 SG_ Ratio : 0|32@1- (1,0) [0|0] "" Dash

BO_ 3221225472 VECTOR__INDEPENDENT_SIG_MSG: 0 Vector__XXX
 SG_ Unplaced : 0|8@1+ (1,0) [0|0] "" Vector__XXX

BO_ 1024 Muxed: 8 Engine
 SG_ Page M : 0|8@1+ (1,0) [0|255] "" Dash
 SG_ A m0 : 8|8@1+ (1,0) [0|255] "" Dash
 SG_ B m1 : 8|16@1+ (0.5,0) [0|0] "" Dash

CM_ BO_ 291 "The engine's
own data";
CM_ SG_ 291 Speed "Vehicle speed";
BA_DEF_ BO_ "GenMsgCycleTime" INT 0 10000;
BA_ "GenMsgCycleTime" BO_ 291 100;
VAL_ 291 Gear Gears ;
VAL_ 1024 Page 0 "first" 1 "second" ;
SIG_VALTYPE_ 2566844672 Ratio : 1;
)dbc";

// Extended multiplexing: a switch that is multiplexed itself, and value ranges.
inline const char* const extended_mux_text = R"dbc(BO_ 512 X: 8 N
 SG_ Top M : 0|8@1+ (1,0) [0|0] "" N
 SG_ Sub m1M : 8|8@1+ (1,0) [0|0] "" N
 SG_ Deep m5 : 16|8@1+ (1,0) [0|0] "" N
 SG_ Wide m2 : 8|16@1+ (1,0) [0|0] "" N
SG_MUL_VAL_ 512 Sub Top 1-1;
SG_MUL_VAL_ 512 Deep Sub 3-6, 9-9;
SG_MUL_VAL_ 512 Wide Top 2-4;
)dbc";
