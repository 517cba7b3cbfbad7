// A small MVR scene holding every element kind MVR 1.6 gives its objects and its AUX data, for the
// lossless round-trip test: custom commands, alignments, overwrites, connections, mappings and their
// definitions, sources, projections, chain lengths, custom ids, functions, multipatch, the geometry of
// every kind, symbols (nested symdefs too), unpatched breaks, named and unnamed positions, user data;
// and one holding what imports used to lose (`lossesMvr`).
import { crc32, deflateSync } from 'node:zlib';
import { tdsChunk, tdsPointsAndFaces } from './tdsFile.mjs';

const id = (n) => `00000000-0000-4000-8000-${String(n).padStart(12, '0')}`;
const M = (x, y, z) => `<Matrix>{1,0,0}{0,1,0}{0,0,1}{${x},${y},${z}}</Matrix>`;
const geometry = (x = 0) => `<Geometries><Geometry3D fileName="box.glb">${M(x, 0, 0)}</Geometry3D></Geometries>`;
const ids = (n) =>
	`<FixtureID>${n}</FixtureID><FixtureIDNumeric>${n}</FixtureIDNumeric><UnitNumber>${n}</UnitNumber>` +
	`<CustomIdType>2</CustomIdType><CustomId>${100 + n}</CustomId>`;
const patch =
	'<CastShadow>true</CastShadow><Addresses><Address break="0">1</Address></Addresses>' +
	'<Alignments><Alignment geometry="Beam" up="0,0,1" direction="0,0,-1"/></Alignments>' +
	'<CustomCommands><CustomCommand>Body_Pan,f 50</CustomCommand></CustomCommands>' +
	'<Overwrites><Overwrite universal="Universal/Gobo1" target="Target/Gobo1"/></Overwrites>' +
	'<Connections><Connection own="Input" other="Output" toObject="' +
	id(20) +
	'"/></Connections>';

export function everyElementScene() {
	return `<?xml version="1.0" encoding="UTF-8" standalone="no" ?>
<GeneralSceneDescription verMajor="1" verMinor="6" provider="Test" providerVersion="1">
  <UserData><Data provider="Test" ver="1.0"/></UserData>
  <Scene>
    <AUXData>
      <Class uuid="${id(90)}" name="Lights"/>
      <Symdef uuid="${id(80)}" name="Inner"><ChildList><Geometry3D fileName="box.glb">${M(0, 0, 100)}</Geometry3D></ChildList></Symdef>
      <Symdef uuid="${id(81)}" name="Outer"><ChildList><Geometry3D fileName="box.glb"/><Symbol uuid="${id(82)}" symdef="${id(80)}">${M(500, 0, 0)}</Symbol></ChildList></Symdef>
      <Position uuid="${id(70)}" name="FOH"/>
      <Position uuid="${id(71)}" name=""/>
      <MappingDefinition uuid="${id(60)}" name="Screen map"><SizeX>1920</SizeX><SizeY>1080</SizeY><Source linkedGeometry="Display" type="NDI">Feed 1</Source><ScaleHandeling Enum="ScaleKeepRatio"/></MappingDefinition>
    </AUXData>
    <Layers>
      <Layer uuid="${id(1)}" name="Rig">
        <ChildList>
          <Fixture uuid="${id(10)}" name="Spot" multipatch="${id(11)}">
            ${M(1000, 2000, 6000)}
            <Classing>${id(90)}</Classing>
            <GDTFSpec>Test@Spot.gdtf</GDTFSpec><GDTFMode>Standard</GDTFMode>
            <Focus>${id(40)}</Focus><CastShadow>false</CastShadow>
            <DMXInvertPan>true</DMXInvertPan><DMXInvertTilt>false</DMXInvertTilt>
            <Position>${id(70)}</Position><Function>Key light</Function>
            <FixtureID>7</FixtureID><FixtureIDNumeric>7</FixtureIDNumeric><FixtureTypeId>3</FixtureTypeId><UnitNumber>2</UnitNumber>
            <ChildPosition>Geometry/Beam</ChildPosition>
            <Addresses><Address break="0">513</Address><Address break="1">0</Address></Addresses>
            <Protocols><Protocol geometry="NetworkInOut_1" name="RDM" type="RDM" version="1" transmission="Unicast"/></Protocols>
            <Alignments><Alignment geometry="Beam" up="0,0,1" direction="0,0,-1"/></Alignments>
            <CustomCommands><CustomCommand>Body_Pan,f 50</CustomCommand><CustomCommand>Yoke_Tilt,f 10</CustomCommand></CustomCommands>
            <Overwrites><Overwrite universal="Universal/Gobo1" target="Target/Gobo1"/></Overwrites>
            <Connections><Connection own="Input" other="Output" toObject="${id(20)}"/></Connections>
            <Color>0.3127,0.329,100</Color>
            <CustomIdType>1</CustomIdType><CustomId>42</CustomId>
            <Mappings><Mapping linkedDef="${id(60)}"><ux>10</ux><uy>20</uy><ox>1</ox><oy>2</oy><rz>45</rz></Mapping></Mappings>
            <Gobo rotation="32.5"/>
          </Fixture>
          <Truss uuid="${id(20)}" name="Truss A">
            ${M(0, 0, 6000)}<Position>${id(71)}</Position>
            <Geometries><Symbol uuid="${id(21)}" symdef="${id(81)}">${M(0, 0, 10)}</Symbol></Geometries>
            <Function>Upstage</Function>${patch}<ChildPosition>Top</ChildPosition>
            ${ids(1)}
          </Truss>
          <Support uuid="${id(30)}" name="Hoist 1">
            ${M(0, 0, 8000)}
            ${geometry()}<Function>Motor</Function><ChainLength>2.5</ChainLength>${patch}${ids(2)}
          </Support>
          <FocusPoint uuid="${id(40)}" name="Centre">${M(0, 3000, 0)}${geometry()}</FocusPoint>
          <GroupObject uuid="${id(50)}" name="Video">
            ${M(0, -2000, 0)}
            <ChildList>
              <VideoScreen uuid="${id(51)}" name="LED wall">
                ${M(-3000, 0, 3000)}${geometry()}
                <Sources><Source linkedGeometry="Display" type="CaptureDevice">Camera 1</Source></Sources>
                <Function>Backdrop</Function>${patch}${ids(3)}
              </VideoScreen>
              <Projector uuid="${id(52)}" name="Beamer">
                ${M(3000, 0, 3000)}${geometry()}
                <Projections><Projection><Source linkedGeometry="Lens" type="File">clip.mp4</Source><ScaleHandeling Enum="ScaleIgnoreRatio"/></Projection></Projections>
                ${patch}${ids(4)}
              </Projector>
            </ChildList>
          </GroupObject>
          <SceneObject uuid="${id(55)}" name="Set piece">
            ${M(0, 5000, 0)}<Geometries><Geometry3D fileName="box.glb"/><Symbol uuid="${id(56)}" symdef="${id(80)}"/></Geometries>
            ${patch}${ids(5)}
          </SceneObject>
        </ChildList>
      </Layer>
    </Layers>
  </Scene>
</GeneralSceneDescription>
`;
}

// A PNG of w × h pixels of one colour: small pictures a textured model names.
export function solidPng(w, h, [r, g, b]) {
	const chunk = (type, data) => {
		const head = Buffer.alloc(8);
		head.writeUInt32BE(data.length, 0);
		head.write(type, 4, 'latin1');
		const crc = Buffer.alloc(4);
		crc.writeUInt32BE(crc32(Buffer.concat([head.subarray(4), data])) >>> 0, 0);
		return Buffer.concat([head, data, crc]);
	};
	const ihdr = Buffer.alloc(13);
	ihdr.writeUInt32BE(w, 0);
	ihdr.writeUInt32BE(h, 4);
	ihdr.set([8, 2, 0, 0, 0], 8);
	const row = Buffer.concat([Buffer.from([0]), Buffer.from(Array.from({ length: w }, () => [r, g, b]).flat())]);
	const pixels = Buffer.concat(Array.from({ length: h }, () => row));
	return Buffer.concat([
		Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
		chunk('IHDR', ihdr),
		chunk('IDAT', deflateSync(pixels)),
		chunk('IEND', Buffer.alloc(0))
	]);
}

/** A quad of x × y metres in the XY plane with texture coordinates, as OBJ, 3DS and glTF write it. */
const QUAD = { v: [[0, 0, 0], [1, 0, 0], [1, 1, 0], [0, 1, 0]], uv: [[0, 0], [1, 0], [1, 1], [0, 1]], t: [[0, 1, 2], [0, 2, 3]] }; // prettier-ignore

function texturedObj(library) {
	const { v, uv, t } = QUAD;
	return (
		`mtllib ${library}\no curtain\n${v.map((p) => `v ${p.map((c) => c * 4).join(' ')}`).join('\n')}\n` +
		`${uv.map((p) => `vt ${p.join(' ')}`).join('\n')}\nusemtl velvet\n` +
		`${t.map((f) => `f ${f.map((i) => `${i + 1}/${i + 1}`).join(' ')}`).join('\n')}\n`
	);
}

/** A 3DS quad whose one material maps `picture`, the name written as a case-blind system writes it. */
function texturedTds(picture) {
	const chunk = tdsChunk;
	const text = (s) => Buffer.from(`${s}\0`, 'latin1');
	const { v, uv, t } = QUAD;
	const { vertices, faces } = tdsPointsAndFaces(
		v.map((p) => p.map((c) => c * 4000)),
		t
	);
	const coords = Buffer.alloc(2 + uv.length * 8);
	coords.writeUInt16LE(uv.length, 0);
	uv.forEach((p, i) => p.forEach((c, k) => coords.writeFloatLE(c, 2 + i * 8 + k * 4)));
	const group = Buffer.alloc(2 + t.length * 2);
	group.writeUInt16LE(t.length, 0);
	t.forEach((_, i) => group.writeUInt16LE(i, 2 + i * 2));
	const material = chunk(0xafff, chunk(0xa000, text('brick')), chunk(0xa200, chunk(0xa300, text(picture))));
	const mesh = chunk(
		0x4100,
		chunk(0x4110, vertices),
		chunk(0x4140, coords),
		chunk(0x4120, faces, chunk(0x4130, text('brick'), group))
	);
	return chunk(0x4d4d, chunk(0x3d3d, material, chunk(0x4000, text('wall'), mesh)));
}

function texturedGltf(picture, buffer) {
	const { v, uv, t } = QUAD;
	const positions = Buffer.alloc(v.length * 12);
	v.forEach((p, i) => p.forEach((c, k) => positions.writeFloatLE(c * 4, i * 12 + k * 4)));
	const coords = Buffer.alloc(uv.length * 8);
	uv.forEach((p, i) => p.forEach((c, k) => coords.writeFloatLE(c, i * 8 + k * 4)));
	const indices = Buffer.alloc(12);
	t.flat().forEach((c, i) => indices.writeUInt16LE(c, i * 2));
	const bin = Buffer.concat([positions, coords, indices]);
	const json = {
		asset: { version: '2.0' },
		scene: 0,
		scenes: [{ nodes: [0] }],
		nodes: [{ mesh: 0, name: 'floor' }],
		meshes: [{ primitives: [{ attributes: { POSITION: 0, TEXCOORD_0: 1 }, indices: 2, material: 0 }] }],
		materials: [{ pbrMetallicRoughness: { baseColorTexture: { index: 0 } } }],
		textures: [{ source: 0 }],
		images: [{ uri: picture }],
		buffers: [{ uri: buffer, byteLength: bin.length }],
		bufferViews: [
			{ buffer: 0, byteOffset: 0, byteLength: 48 },
			{ buffer: 0, byteOffset: 48, byteLength: 32 },
			{ buffer: 0, byteOffset: 80, byteLength: 12 }
		],
		accessors: [
			{ bufferView: 0, componentType: 5126, count: 4, type: 'VEC3', min: [0, 0, 0], max: [4, 4, 0] },
			{ bufferView: 1, componentType: 5126, count: 4, type: 'VEC2' },
			{ bufferView: 2, componentType: 5123, count: 6, type: 'SCALAR' }
		]
	};
	return { gltf: Buffer.from(JSON.stringify(json)), bin };
}

/**
 * What an import used to lose, in one small MVR: a group of one object beside scene objects without a
 * model (one connected to that object), unnamed objects, a group of two unnamed ones, and models whose
 * pictures lie beside them (an OBJ's library naming "tex\Velvet.png", stored as "tex/velvet.png"; a
 * 3DS naming "BRICK.PNG", stored as "textures/brick.png"; a glTF text with its buffer and picture). The
 * entries to pack with the scene, `box` the bytes of a GLB model; `textured` names the textured
 * objects by uuid with the colour their picture holds.
 */
export function lossesMvr(box) {
	const at = (x, y, z) => `<Matrix>{1,0,0}{0,1,0}{0,0,1}{${x},${y},${z}}</Matrix>`;
	const model = (file) => `<Geometries><Geometry3D fileName="${file}"/></Geometries>`;
	const scene = `<?xml version="1.0" encoding="UTF-8" standalone="no" ?>
<GeneralSceneDescription verMajor="1" verMinor="6">
  <UserData/>
  <Scene>
    <Layers>
      <Layer uuid="${id(201)}">
        <ChildList>
          <GroupObject uuid="${id(210)}" name="Wall group">
            ${at(1000, 0, 0)}
            <ChildList>
              <SceneObject uuid="${id(211)}">${at(0, 500, 0)}${model('box.glb')}</SceneObject>
              <SceneObject uuid="${id(212)}" name="Marker">${at(0, 0, 250)}<Geometries/>
                <Connections><Connection own="Out" other="In" toObject="${id(211)}"/></Connections></SceneObject>
              <SceneObject uuid="${id(213)}">${at(0, 0, 750)}<Geometries/></SceneObject>
            </ChildList>
          </GroupObject>
          <SceneObject uuid="${id(220)}" name="Curtain">${at(0, 6000, 0)}${model('curtain.obj')}</SceneObject>
          <SceneObject uuid="${id(221)}" name="Brick wall">${at(6000, 6000, 0)}${model('wall.3ds')}</SceneObject>
          <SceneObject uuid="${id(222)}" name="Floor">${at(-6000, 6000, 0)}${model('floor.gltf')}</SceneObject>
          <SceneObject uuid="${id(230)}">${at(0, -3000, 0)}${model('box.glb')}</SceneObject>
          <SceneObject uuid="${id(231)}">${at(1000, -3000, 0)}${model('box.glb')}</SceneObject>
          <GroupObject uuid="${id(240)}">
            <ChildList>
              <SceneObject uuid="${id(241)}">${at(2000, -3000, 0)}${model('box.glb')}</SceneObject>
              <SceneObject uuid="${id(242)}">${at(3000, -3000, 0)}${model('box.glb')}</SceneObject>
            </ChildList>
          </GroupObject>
        </ChildList>
      </Layer>
    </Layers>
  </Scene>
</GeneralSceneDescription>
`;
	const floor = texturedGltf('wood.png', 'floor.bin');
	return {
		entries: [
			{ name: 'GeneralSceneDescription.xml', data: Buffer.from(scene) },
			{ name: 'box.glb', data: box },
			{ name: 'curtain.obj', data: Buffer.from(texturedObj('curtain.mtl')) },
			{ name: 'curtain.mtl', data: Buffer.from('newmtl velvet\nKd 1 1 1\nmap_Kd tex\\Velvet.png\n') },
			{ name: 'tex/velvet.png', data: solidPng(4, 4, [200, 20, 20]) },
			{ name: 'wall.3ds', data: texturedTds('BRICK.PNG') },
			{ name: 'textures/brick.png', data: solidPng(4, 4, [20, 200, 20]) },
			{ name: 'floor.gltf', data: floor.gltf },
			{ name: 'floor.bin', data: floor.bin },
			{ name: 'wood.png', data: solidPng(4, 4, [20, 20, 200]) }
		],
		group: id(210),
		kept: [id(211), id(212), id(213)],
		connection: { from: id(212), to: id(211) },
		textured: { [id(220)]: [200, 20, 20], [id(221)]: [20, 200, 20], [id(222)]: [20, 20, 200] },
		// The files the export carries besides the ones the scene names.
		companions: ['curtain.mtl', 'tex/Velvet.png', 'BRICK.PNG', 'floor.bin', 'wood.png']
	};
}
