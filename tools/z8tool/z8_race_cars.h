#pragma once
// The race pictures' car models (race_cars.cpp): every car of the field drawn
// as its team's car, under the level-of-detail manager (seven levels, a
// 60,000 strip-vertex budget, raising and lowering, 8 to 80 m) with the
// texture shadows; the car models' hooks answered for the harness's view.
#include <cstddef>
#include <string>
#include <vector>

class mlQuaternion;
class mlVector3D;
class qlScene;
class qlSceneNode;
class reCar;
class reDisplayListManager;
class reEntrant;
struct z8RaceCars;

// Loads the field's team cars (teams in the start-up's order, each team's
// textures captured into the car region), hangs the manager under parent and
// starts each model on its car, registering it with lists; null after saying
// why. Before the lists are finalised.
z8RaceCars* z8RaceCarsStart(qlSceneNode* parent, qlScene* scene, reDisplayListManager* lists,
                            const std::vector<reCar*>& field, const std::vector<const reEntrant*>& entrants);
// Car index's drawn model (null past the field).
class reCarWheelModel;
reCarWheelModel* z8RaceCarsModel(const z8RaceCars* cars, size_t index);
// The car the view follows (it keeps its detail).
void z8RaceCarsSetSubject(z8RaceCars* cars, const reCar* car);
// Each simulation step: the drivers' animation.
void z8RaceCarsStep(z8RaceCars* cars, float stepTime);
// Each frame after the simulation, before the scene is drawn.
void z8RaceCarsFrame(z8RaceCars* cars, float frameTime);
// Car index a ghost by order (its ghost looks compiled); the opacity it is
// drawn with (1: drawn whole).
void z8RaceCarsSetGhost(z8RaceCars* cars, size_t index);
float z8RaceCarsGhostOpacity(const z8RaceCars* cars, size_t index);
// Every visible car drawn at level (0..6; -1: the manager's choice).
void z8RaceCarsForceLevel(z8RaceCars* cars, int level);
// What the last cull chose: cars at a level, cars visible, strip vertices.
int z8RaceCarsLevelCount(const z8RaceCars* cars, int level);
int z8RaceCarsVisible(const z8RaceCars* cars);
int z8RaceCarsStripVertices(const z8RaceCars* cars);
// "--camera N": entry N (0..9) of a car model's camera table.
bool z8RaceCarsCameraParse(const std::string& text, int* index);
// The camera of entry N of car's table in the world; false without its model.
bool z8RaceCarsCamera(const z8RaceCars* cars, const reCar* car, int index, mlVector3D* position,
                      mlQuaternion* orientation, float* fieldOfView);
// Places the pictures' camera there (nothing without pictures).
class z8RaceRender;
void z8RaceCarsPlaceCamera(z8RaceRender* render, const reCar* car, int index);
// The line "cars F T:SX,SY,D,L ..." of what the view at eye (looking along
// +x of look, fov degrees across a width by height picture) shows: per car
// of the field its team, its middle on the picture (-1,-1 behind the
// camera), its distance and its level of detail.
void z8RaceCarsPrint(const z8RaceCars* cars, long frame, const mlVector3D& eye, const mlQuaternion& look, float fov,
                     float width, float height);
// Before the scene that holds the manager is deleted.
void z8RaceCarsStop(z8RaceCars* cars);
