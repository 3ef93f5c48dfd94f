~Version Information
 VERS.                  2.0 : CWLS LOG ASCII STANDARD - VERSION 2.0
 WRAP.                   NO : ONE LINE PER DEPTH STEP
~Well Information
#MNEM.UNIT       DATA                    DESCRIPTION
#----- -----   ----------------------   -------------------------------
 STRT.M              1500.0000          : START DEPTH
 STOP.M              1502.0000          : STOP DEPTH
 STEP.M                 0.2500          : STEP
 NULL.                -999.2500         : NULL VALUE
 COMP.          HARBOUR RIDGE ENERGY    : COMPANY
 WELL.          HARBOUR RIDGE 7-14      : WELL
 FLD .          NORTH BASIN             : FIELD
 LOC .          07-14-052-09W5          : LOCATION
 PROV.          ALBERTA                 : PROVINCE
 SRVC.          TRIDENT WIRELINE        : SERVICE COMPANY
 DATE.          2019-03-21              : LOG DATE
 UWI .          100071405209W500        : UNIQUE WELL ID
~Curve Information
#MNEM.UNIT      API CODE      CURVE DESCRIPTION
#-----------  ------------   ------------------------------
 DEPT.M                       :  1  MEASURED DEPTH
 GR  .GAPI      07 310 01 00  :  2  GAMMA RAY
 RHOB.G/C3      45 350 01 00  :  3  BULK DENSITY
 NPHI.V/V       42 890 00 00  :  4  NEUTRON POROSITY
 DT  .US/M      60 520 32 00  :  5  SONIC TRANSIT TIME
 ILD .OHMM      07 120 46 00  :  6  DEEP RESISTIVITY
~Parameter Information
#MNEM.UNIT        VALUE             DESCRIPTION
#--------------  ----------------  -----------------------------------
 BHT .DEGC        71.0000          : BOTTOM HOLE TEMPERATURE
 BS  .MM          222.0000         : BIT SIZE
 RMF .OHMM        0.2160           : MUD FILTRATE RESISTIVITY
 MDEN.G/C3        2.6500           : LOGGING MATRIX DENSITY
~Other
 Main pass, logged down. Density corrected for borehole size.
~A  DEPTH     GR       RHOB     NPHI     DT       ILD
 1500.0000   78.5312   2.4510   0.2210   285.40   12.3400
 1500.2500   81.0047   2.4425   0.2287   288.10   11.9800
 1500.5000   85.7730   2.4301   0.2402   291.70   10.6500
 1500.7500   92.1185   2.4187   0.2519   296.30    9.2100
 1501.0000   96.4420   2.4093   0.2604   299.80    8.4700
 1501.2500   94.0071   2.4156   0.2551   297.20    8.9900
 1501.5000   88.3619   2.4279   0.2433   292.50   10.1200
 1501.7500   80.9264   2.4398   0.2296   287.60   11.7600
 1502.0000 -999.2500   2.4472   0.2238 -999.2500  12.5100
