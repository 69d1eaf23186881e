scene
; The bundled hill: written by data/tools/make_models.py
object-count 39
Format-version 2
template-count 7
 using-template SkiHill 8 1 n/a
 using-template SkiGround 8 1 n/a
 using-template SkiHillMarks 8 1 n/a
 using-template SkiJumper 8 1 n/a
 using-template SkiTree 8 1 n/a
 using-template SkiFlag 8 1 n/a
 using-template DirectionalLight 16777217 0 n/a
layer default 0 0 1
object 1
  based-on-template SkiHill
  parent 0
  variables
    Name Hill
    Position 0 0 0 1
    Rotation 0 0 0 1
  end-variables
object 2
  based-on-template SkiGround
  parent 0
  variables
    Name Ground
    Position 0 0 0 1
    Rotation 0 0 0 1
  end-variables
object 3
  based-on-template SkiHillMarks
  parent 0
  variables
    Name HillMarks
    Position 0 0 0 1
    Rotation 0 0 0 1
  end-variables
object 4
  based-on-template SkiJumper
  parent 0
  variables
    Name Jumper
    Position 0 1186.6067 -15 1
    Rotation 0 0 0 1
  end-variables
object 5
  based-on-template SkiTree
  parent 0
  variables
    Name Tree00
    Position -230 648.5878 888 1
    Rotation 0 0 0 1
  end-variables
object 6
  based-on-template SkiTree
  parent 0
  variables
    Name Tree01
    Position -410 530.3909 1068 1
    Rotation 0 37 0 1
  end-variables
object 7
  based-on-template SkiTree
  parent 0
  variables
    Name Tree02
    Position -350 404.9322 1248 1
    Rotation 0 74 0 1
  end-variables
object 8
  based-on-template SkiTree
  parent 0
  variables
    Name Tree03
    Position -290 279.0029 1428 1
    Rotation 0 21 0 1
  end-variables
object 9
  based-on-template SkiTree
  parent 0
  variables
    Name Tree04
    Position -230 152.9656 1608 1
    Rotation 0 58 0 1
  end-variables
object 10
  based-on-template SkiTree
  parent 0
  variables
    Name Tree05
    Position -410 54.3465 1788 1
    Rotation 0 5 0 1
  end-variables
object 11
  based-on-template SkiTree
  parent 0
  variables
    Name Tree06
    Position -350 5.9812 1968 1
    Rotation 0 42 0 1
  end-variables
object 12
  based-on-template SkiTree
  parent 0
  variables
    Name Tree07
    Position -290 -3 2148 1
    Rotation 0 79 0 1
  end-variables
object 13
  based-on-template SkiTree
  parent 0
  variables
    Name Tree08
    Position -230 -3 2328 1
    Rotation 0 26 0 1
  end-variables
object 14
  based-on-template SkiTree
  parent 0
  variables
    Name Tree09
    Position -410 -3 2508 1
    Rotation 0 63 0 1
  end-variables
object 15
  based-on-template SkiTree
  parent 0
  variables
    Name Tree10
    Position -350 -3 2688 1
    Rotation 0 10 0 1
  end-variables
object 16
  based-on-template SkiTree
  parent 0
  variables
    Name Tree11
    Position -140 1119.5942 60 1
    Rotation 0 15 0 1
  end-variables
object 17
  based-on-template SkiTree
  parent 0
  variables
    Name Tree12
    Position -140 965.5486 280 1
    Rotation 0 15 0 1
  end-variables
object 18
  based-on-template SkiTree
  parent 0
  variables
    Name Tree13
    Position -140 811.7216 500 1
    Rotation 0 15 0 1
  end-variables
object 19
  based-on-template SkiTree
  parent 0
  variables
    Name Tree14
    Position -140 720.476 720 1
    Rotation 0 15 0 1
  end-variables
object 20
  based-on-template SkiTree
  parent 0
  variables
    Name Tree15
    Position 350 648.5878 888 1
    Rotation 0 0 0 1
  end-variables
object 21
  based-on-template SkiTree
  parent 0
  variables
    Name Tree16
    Position 290 530.3909 1068 1
    Rotation 0 37 0 1
  end-variables
object 22
  based-on-template SkiTree
  parent 0
  variables
    Name Tree17
    Position 230 404.9322 1248 1
    Rotation 0 74 0 1
  end-variables
object 23
  based-on-template SkiTree
  parent 0
  variables
    Name Tree18
    Position 410 279.0029 1428 1
    Rotation 0 21 0 1
  end-variables
object 24
  based-on-template SkiTree
  parent 0
  variables
    Name Tree19
    Position 350 152.9656 1608 1
    Rotation 0 58 0 1
  end-variables
object 25
  based-on-template SkiTree
  parent 0
  variables
    Name Tree20
    Position 290 54.3465 1788 1
    Rotation 0 5 0 1
  end-variables
object 26
  based-on-template SkiTree
  parent 0
  variables
    Name Tree21
    Position 230 5.9812 1968 1
    Rotation 0 42 0 1
  end-variables
object 27
  based-on-template SkiTree
  parent 0
  variables
    Name Tree22
    Position 410 -3 2148 1
    Rotation 0 79 0 1
  end-variables
object 28
  based-on-template SkiTree
  parent 0
  variables
    Name Tree23
    Position 350 -3 2328 1
    Rotation 0 26 0 1
  end-variables
object 29
  based-on-template SkiTree
  parent 0
  variables
    Name Tree24
    Position 290 -3 2508 1
    Rotation 0 63 0 1
  end-variables
object 30
  based-on-template SkiTree
  parent 0
  variables
    Name Tree25
    Position 230 -3 2688 1
    Rotation 0 10 0 1
  end-variables
object 31
  based-on-template SkiTree
  parent 0
  variables
    Name Tree26
    Position 140 1119.5942 60 1
    Rotation 0 15 0 1
  end-variables
object 32
  based-on-template SkiTree
  parent 0
  variables
    Name Tree27
    Position 140 965.5486 280 1
    Rotation 0 15 0 1
  end-variables
object 33
  based-on-template SkiTree
  parent 0
  variables
    Name Tree28
    Position 140 811.7216 500 1
    Rotation 0 15 0 1
  end-variables
object 34
  based-on-template SkiTree
  parent 0
  variables
    Name Tree29
    Position 140 720.476 720 1
    Rotation 0 15 0 1
  end-variables
object 35
  based-on-template SkiFlag
  parent 0
  variables
    Name FlagKL
    Position -160 202.3874 1537.4183 1
    Rotation 0 0 0 1
  end-variables
object 36
  based-on-template SkiFlag
  parent 0
  variables
    Name FlagLipL
    Position -18 708.0831 773.7561 1
    Rotation 0 0 0 1
  end-variables
object 37
  based-on-template SkiFlag
  parent 0
  variables
    Name FlagKR
    Position 160 202.3874 1537.4183 1
    Rotation 0 0 0 1
  end-variables
object 38
  based-on-template SkiFlag
  parent 0
  variables
    Name FlagLipR
    Position 18 708.0831 773.7561 1
    Rotation 0 0 0 1
  end-variables
object 39
  based-on-template DirectionalLight
  parent 0
  variables
    Name Sun
    Position 1500 4000 3500 1
    Rotation 0 0 0 1
    Dynamic_light 1
    Color 0.55 0.53 0.48 1
  end-variables
settings
    Scene_ambient_color 0.55 0.58 0.65 1
    Game_ambient_color 0.55 0.58 0.65 1
    No_lightmap_ambient_color 0.55 0.58 0.65 1
    Background_color 0.42 0.62 0.9 0
    Fog_mode 0
    Visibility_end 8000
    Linear_fog_start 4000
    Linear_fog_end 8000
    Visible_terrain_size 17
  end-variables
end-settings
