# Three layers for the include check's own test: model at the bottom, playback and render each using only model.
set(app_layer_folders "model;playback;render")
set(reach_model "model")
set(reach_playback "playback;model")
set(reach_render "render;model")
