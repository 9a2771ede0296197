



#version 410 core
precision highp float;
