// #var float 3 Speed
// #var vector 2 Tint
// #var vector 10 TooFar
// #var float 8 AlsoTooFar
// #var matrix 1 Wrong
// #default Speed = 2.5
// #default Tint = 0.25 0.5 0.75 1
// #default TooFar = 1 1 1 1
// #default Broken 3
// #default Alpha_test_level = 0.5
// #default Speed = 4
